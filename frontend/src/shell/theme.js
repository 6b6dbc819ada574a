// The page's PrimeVue preset: the light Aura theme with our green primary
// palette, slate surfaces and no focus ring. This is the page's one palette:
// components, our own rules (var(--p-...)) and, through page.css, the
// PrimeFlex utilities all read its tokens.
//
// This module runs at build time only: vite.config.js hands the preset to
// PrimeVue's own theming code in Node and the page gets the resulting style
// sheet. The page itself never loads it, nor the theme package.
import { definePreset } from '@primeuix/themes';
import Aura from '@primeuix/themes/aura';

export const primaryPalette = Object.freeze({
  50: '#f3fcf9',
  100: '#c6eee1',
  200: '#98e1c9',
  300: '#6bd4b1',
  400: '#3dc699',
  500: '#10b981',
  600: '#0e9d6e',
  700: '#047857',
  800: '#096647',
  900: '#064a34',
  // Not part of our palette; Aura's components ask for it in a few dark
  // states, so it continues the series.
  950: '#042e21',
});

// A filled button of a severity in the 700 shade of its palette, darker on
// hover and press: Aura's 500 shades carry white text at 2.3 to 4:1.
const filled = (palette) => ({
  background: `{${palette}.700}`,
  hoverBackground: `{${palette}.800}`,
  activeBackground: `{${palette}.900}`,
  borderColor: `{${palette}.700}`,
  hoverBorderColor: `{${palette}.800}`,
  activeBorderColor: `{${palette}.900}`,
});

// Outlined and text buttons of every severity: their label in the 700 shade.
const lettered = () =>
  Object.fromEntries(
    Object.entries({ info: 'sky', success: 'green', warn: 'orange', help: 'purple', danger: 'red' }).map(
      ([severity, palette]) => [severity, { color: `{${palette}.700}` }],
    ),
  );

const noRing = { width: '0', style: 'none', color: 'transparent', offset: '0', shadow: 'none' };

// Everything not named here is Aura's light scheme as it comes: slate
// surfaces, text and borders from them, the primary colours from our palette.
export const PelmoraPreset = definePreset(Aura, {
  components: {
    // Coloured buttons and Aura's grey texts, readable on the page's grey.
    button: {
      colorScheme: {
        light: {
          root: {
            info: filled('sky'),
            success: filled('green'),
            warn: filled('orange'),
            help: filled('purple'),
            danger: filled('red'),
          },
          outlined: { secondary: { color: '{surface.600}' }, ...lettered() },
          text: { secondary: { color: '{surface.600}' }, ...lettered() },
        },
      },
    },
    // The unselected choices of Paid/Due, order type and payment method.
    togglebutton: {
      colorScheme: { light: { root: { color: '{surface.600}' }, icon: { color: '{surface.600}' } } },
    },
  },
  semantic: {
    primary: { ...primaryPalette },
    focusRing: noRing,
    formField: { focusRing: noRing },
    colorScheme: {
      light: {
        // Filled buttons, outlined buttons and links in the darker greens:
        // white on 500 is 2.5:1, on 700 it is 5.5:1, readable at a bright
        // counter and for anyone with weaker eyes (4.5:1 is the floor).
        primary: { color: '{primary.700}', hoverColor: '{primary.800}', activeColor: '{primary.900}' },
        text: { mutedColor: '{surface.600}', hoverMutedColor: '{surface.700}' },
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

// The theme as PrimeVue's Theme.setTheme takes it. The theme lives in a
// cascade layer so that PrimeFlex utilities and our own rules win over
// component defaults.
export const primeVueTheme = {
  preset: PelmoraPreset,
  options: {
    darkModeSelector: false,
    cssLayer: { name: 'primevue', order: 'primevue' },
  },
};
