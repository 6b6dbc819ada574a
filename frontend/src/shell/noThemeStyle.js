// What every PrimeVue component style module gets in place of its style text
// (vite.config.js aliases @primeuix/styles/* here): the page's theme style sheet is
// built with the page, so a component keeps its class names and injects nothing.
export const style = undefined;
