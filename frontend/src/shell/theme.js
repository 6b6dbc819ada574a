// The page's PrimeVue preset: the light Aura theme with our green primary
// palette, slate surfaces and no focus ring. The same colours are repeated as
// plain CSS variables in page.css for the PrimeFlex utility classes.
import { definePreset } from '@primeuix/themes';
import AuraBase from '@primeuix/themes/aura/base';
import auraCss from '@primeuix/themes/aura/css';
// Aura's tokens for just the components the page uses (see vite.config.js).
import auraComponents from 'virtual:pelmora-theme-components';

const Aura = { ...AuraBase, components: auraComponents, css: auraCss };

export const primaryPalette = Object.freeze({
  50: '#f3fcf9',
  100: '#c6eee1',
  200: '#98e1c9',
  300: '#6bd4b1',
  400: '#3dc699',
  500: '#10b981',
  600: '#0e9d6e',
  700: '#0b825a',
  800: '#096647',
  900: '#064a34',
  // Not part of our palette; Aura's components ask for it in a few dark
  // states, so it continues the series.
  950: '#042e21',
});

const noRing = { width: '0', style: 'none', color: 'transparent', offset: '0', shadow: 'none' };

export const PelmoraPreset = definePreset(Aura, {
  primitive: {
    borderRadius: { md: '6px' },
  },
  semantic: {
    primary: { ...primaryPalette },
    focusRing: noRing,
    formField: { focusRing: noRing },
    colorScheme: {
      light: {
        primary: {
          color: '#10b981',
          contrastColor: '#ffffff',
          hoverColor: '#0e9d6e',
          activeColor: '#0b825a',
        },
        highlight: {
          background: '#ecfdf5',
          focusBackground: '#d1fae5',
          color: '#047857',
          focusColor: '#065f46',
        },
        mask: { background: 'rgba(0, 0, 0, .4)', color: '{surface.200}' },
        text: { color: '#334155', mutedColor: '#64748b' },
        content: { background: '#ffffff', borderColor: '#e2e8f0' },
        overlay: {
          select: { background: '#ffffff', borderColor: '#e2e8f0' },
          popover: { background: '#ffffff', borderColor: '#e2e8f0' },
          modal: { background: '#ffffff', borderColor: '#e2e8f0' },
        },
      },
    },
  },
});

// Options for app.use(PrimeVue, ...). The theme lives in a cascade layer so
// that PrimeFlex utilities and our own rules win over component defaults.
export const primeVueOptions = {
  ripple: true,
  theme: {
    preset: PelmoraPreset,
    options: {
      darkModeSelector: false,
      cssLayer: { name: 'primevue', order: 'primevue' },
    },
  },
};
