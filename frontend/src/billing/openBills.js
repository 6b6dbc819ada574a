// The bill service's calls that the tables screens make, and the rows of a
// ListOpenBills answer.
import { BillsCollection } from '../shared/backend.js';

export const Bills = BillsCollection;

// The rows of a ListOpenBills answer, whatever came back.
export function openRows(answer) {
  const rows = Array.isArray(answer) ? answer : answer?.rows;
  return Array.isArray(rows) ? rows.filter((r) => r && typeof r === 'object') : [];
}
