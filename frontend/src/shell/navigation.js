// The sidebar's entries, in the order they are shown.
export const sidebarEntries = Object.freeze([
  Object.freeze({ icon: 'pi pi-home', label: 'Home', route: 'dashboard' }),
  Object.freeze({ icon: 'pi pi-chart-line', label: 'Report', route: 'report' }),
  Object.freeze({ icon: 'pi pi-cog', label: 'Settings', route: 'settings' }),
]);
