import { createApp, h } from 'vue';

createApp({ render: () => h('div', { id: 'placeholder' }, 'Pelmora App') }).mount('#app');
