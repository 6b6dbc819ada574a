// The page's PrimeVue preset: the light Aura theme with our green primary
// palette, slate surfaces and no focus ring. This is the page's one palette:
// components, our own rules (var(--p-...)) and, through page.css, the
// PrimeFlex utilities all read its tokens.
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

// Everything not named here is Aura's light scheme as it comes: slate
// surfaces, text and borders from them, the primary colours from our palette.
export const PelmoraPreset = definePreset(Aura, {
  semantic: {
    primary: { ...primaryPalette },
    focusRing: noRing,
    formField: { focusRing: noRing },
    colorScheme: {
      light: {
        // Selected rows, options and tabs in emerald, a shade apart from the primary buttons.
        highlight: {
          background: '{emerald.50}',
          focusBackground: '{emerald.100}',
          color: '{emerald.700}',
          focusColor: '{emerald.800}',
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
