// How a bill is paid. A bill's paymentType is one of PAYMENT_METHODS; the
// business settings may also list "Due" among the accepted methods (a bill
// settled later).
export const PAYMENT_METHODS = Object.freeze(['Cash', 'Card', 'UPI', 'Other']);
export const ACCEPTED_METHOD_CHOICES = Object.freeze(['Due', ...PAYMENT_METHODS]);
