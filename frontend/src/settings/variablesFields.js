// The business settings form, tab by tab: what each cell shows and which key
// of configVariables it edits. Cells fill a two-column grid row by row.
import { ACCEPTED_METHOD_CHOICES } from '../shared/payment.js';

const text = (label, path, placeholder, help, extra = {}) => ({
  label,
  control: 'text',
  path,
  placeholder,
  help,
  ...extra,
});

// A list of choices after one box is ticked or cleared. The choices keep their
// own order whatever order the boxes were ticked in, so the stored list reads
// the same however the owner got there. Entries that are not among the choices
// (a file written by hand or by another version) stay, after them: nothing on
// screen shows them, so nothing should drop them unseen.
export function withChoice(list, choices, option, on) {
  const current = Array.isArray(list) ? list : [];
  return [
    ...choices.filter((c) => (c === option ? on : current.includes(c))),
    ...current.filter((v) => !choices.includes(v)),
  ];
}

export const variablesTabs = [
  {
    title: 'Business',
    section: 'business',
    fields: [
      { label: 'Logo', control: 'logo', path: 'business.logo', help: 'The logo of your business' },
      text(
        'Business Name',
        'business.name',
        'Enter your business name',
        'The official name of your business as registered',
      ),
      text(
        'Tagline',
        'business.tagline',
        'Enter your business tagline',
        'A brief, catchy phrase that represents your business',
      ),
      {
        label: 'Business Description',
        control: 'textarea',
        path: 'business.description',
        placeholder: 'Describe your business',
        help: 'A short summary of your business, its products or services',
      },
      text(
        'Legal Business Name',
        'business.legalName',
        'Enter legal business name',
        'The full legal name of your business entity',
      ),
      text(
        'FSSAI License',
        'business.fssai_license',
        'Enter your 14-digit license number',
        'A 14-digit license number is assigned to each FBO (Food Business Operator)',
      ),
      text(
        'Year Established',
        'business.establishedYear',
        'Enter year (e.g., 2010)',
        'The year your business was founded or established',
      ),
    ],
  },
  {
    title: 'Address',
    section: 'business',
    fields: [
      text(
        "Owner's Name",
        'business.ownerName',
        "Enter owner's full name",
        'Full name of the business owner or primary contact',
      ),
      text(
        'Street Address',
        'business.address.street',
        'Enter street address',
        'Street number and name of your business location',
      ),
      text('City', 'business.address.city', 'Enter city name', 'City where your business is located'),
      text('State', 'business.address.state', 'Enter state', 'State or province of your business location'),
      text('Zip Code', 'business.address.pincode', 'Enter zip code', 'Postal or zip code of your business address'),
      text('Phone Number', 'business.contact.phone', 'Enter phone number', 'Primary contact number for your business'),
      text(
        'Email Address',
        'business.contact.email',
        'Enter business email',
        'Main email address for business communications',
      ),
      text('Website', 'business.contact.website', 'Enter website URL', 'Your business website address (if applicable)'),
      text(
        'Business Hours',
        'business.openingHours',
        'e.g., Mon-Fri, 9AM-5PM',
        'Regular operating hours of your business',
      ),
    ],
  },
  {
    title: 'Tax',
    section: 'taxes',
    fields: [
      text('GSTIN', 'taxes.gstn', 'Enter GSTIN', 'Your Goods and Services Tax Identification Number'),
      {
        label: 'CGST Rate',
        control: 'percent',
        path: 'taxes.cgst',
        placeholder: 'Enter CGST rate',
        help: 'Central Goods and Services Tax rate',
      },
      {
        label: 'SGST Rate',
        control: 'percent',
        path: 'taxes.sgst',
        placeholder: 'Enter SGST rate',
        help: 'State Goods and Services Tax rate',
      },
      {
        label: 'Service Charges',
        control: 'inr',
        path: 'taxes.service_charges',
        placeholder: 'Enter service charges',
        help: 'Additional service charges applied (in INR)',
      },
      {
        label: 'CESS Rate',
        control: 'percent',
        path: 'taxes.cess',
        placeholder: 'Enter cess rate',
        help: 'Additional cess rate applied on goods or services',
      },
    ],
  },
  {
    title: 'Payment',
    section: 'payment',
    fields: [
      {
        label: 'Accepted Payment Methods',
        control: 'checks',
        options: ACCEPTED_METHOD_CHOICES,
        path: 'payment.acceptedMethods',
        help: 'List the payment methods your business accepts',
      },
      text('UPI ID', 'payment.upiId', 'Enter UPI ID', 'Your Unified Payments Interface (UPI) ID for digital payments'),
      text(
        'Account Holder Name',
        'payment.bankDetails.accountName',
        'Enter account holder name',
        'Name as it appears on your bank account',
      ),
      text(
        'Account Number',
        'payment.bankDetails.accountNumber',
        'Enter account number',
        'Your bank account number for receiving payments',
      ),
      text(
        'IFSC Code',
        'payment.bankDetails.ifscCode',
        'Enter IFSC code',
        'Indian Financial System Code of your bank branch',
      ),
      text(
        'Bank Name',
        'payment.bankDetails.bankName',
        'Enter bank name',
        'Name of the bank where you hold the account',
      ),
      text(
        'Branch Name',
        'payment.bankDetails.branchName',
        'Enter branch name',
        'Name or location of your bank branch',
      ),
    ],
  },
  {
    title: 'Setting',
    section: 'settings',
    fields: [
      text(
        'Currency',
        'settings.currency',
        'Enter currency code',
        'The currency used for transactions (e.g., INR, USD)',
        { disabled: true },
      ),
      text(
        'Language Preference',
        'settings.languagePreference',
        'Enter preferred language',
        'Primary language for system interfaces and documents',
        { disabled: true },
      ),
      text('Time Zone', 'settings.timeZone', 'Enter time zone', "Your business's operating time zone", {
        disabled: true,
      }),
      text(
        'Invoice Prefix',
        'settings.invoicePrefix',
        'Enter invoice prefix',
        'Prefix to be used for invoice numbering',
      ),
      {
        label: 'Invoice Start Number',
        control: 'number',
        path: 'settings.invoiceStartNumber',
        placeholder: 'Enter starting invoice number',
        help: 'The invoice numbering would start from : ',
        showsPreview: true,
      },
      {
        label: 'Person name to assign order',
        control: 'text',
        path: 'product.assign_to',
        placeholder: 'Comma seperated names.',
        helpLines: ['Enter comma-separated names. ', ' For example: John Doe, Jane Smith.'],
      },
      {
        label: 'Takeaway Enabled',
        control: 'check',
        path: 'settings.takeawayEnabled',
        help: 'Whether takeaway service is available (Yes/No)',
      },
      {
        label: 'Delivery Enabled',
        control: 'check',
        path: 'settings.deliveryEnabled',
        help: 'Whether delivery service is available (Yes/No)',
      },
      {
        label: 'Start KOT numbers again each day',
        control: 'check',
        path: 'settings.kotDailyReset',
        help: "The first KOT sent after midnight is KOT 1 (the computer's clock)",
      },
    ],
  },
];
