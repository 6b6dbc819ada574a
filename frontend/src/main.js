// Page bootstrap.
import { createApp } from 'vue';
import PrimeVue from 'primevue/config';
import ConfirmationService from 'primevue/confirmationservice';
import FocusTrap from 'primevue/focustrap';
import Ripple from 'primevue/ripple';
import Toast from 'primevue/toast';
import ToastService from 'primevue/toastservice';

import 'primeflex/primeflex.css';
import 'primeicons/primeicons.css';
import './shell/fonts.css';
import './shell/page.css';

import App from './shell/App.vue';
import { createPageRouter, prefetchScreens } from './shell/router.js';
// Loading the shared module starts the reads of both settings documents, so
// they are on their way before the first screen asks for them.
import './shared/state.js';
import { askForTodaysBillsEarly } from './billing/session.js';
import { ModelsCollection } from './shared/backend.js';

// The first screen's bills too, before the page mounts.
askForTodaysBillsEarly(ModelsCollection);

const app = createApp(App);
// No theme at run time: index.html links the style sheet the build made of
// it (theme.js, vite.config.js).
app.use(PrimeVue, { ripple: true, theme: 'none' });
app.directive('focustrap', FocusTrap);
app.directive('ripple', Ripple);
app.use(createPageRouter());
app.use(ToastService);
app.use(ConfirmationService);
app.component('Toast', Toast);
app.mount('#app');
// After the first frame: the billing screen is drawn before anything else loads.
requestAnimationFrame(() => prefetchScreens());
