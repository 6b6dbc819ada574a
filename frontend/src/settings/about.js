// Maker details shown on the About card. They differ per deployment, so they
// live here and nowhere else.
export const about = Object.freeze({
  productName: 'Pelmora App',
  version: 'v2.5',
  company: 'Pelmora Softworks',
  established: '2019',
  location: 'Pune, Maharashtra',
  supportEmail: 'support@pelmora.in',
  supportPhone: '+91 98765 43210',
  website: 'www.pelmora.in',
  // Shown on the quick-support block; the full number is above.
  maskedSupportPhone: '+91 98XXX XX210',
});
