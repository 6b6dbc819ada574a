// The bill service's calls that the tables screens make (object
// BillsCollection). They go straight through the bridge, the way the
// wrappers of shared/backend.js do, so these screens do not depend on which
// of the service's other methods the wrappers list.
import { call } from '../shared/bridge.js';

export const Bills = Object.freeze({
  // { rows: [ {ID, Version, CreatedAt, TotalCost, CustomerName, Data: {...}} ] }
  ListOpenBills: () => call('BillsCollection', 'ListOpenBills', []),
  GetBill: (id) => call('BillsCollection', 'GetBill', [id]),
  MoveBill: (id, version, table) => call('BillsCollection', 'MoveBill', [id, version, table]),
  MergeBill: (id, version, otherId, otherVersion) =>
    call('BillsCollection', 'MergeBill', [id, version, otherId, otherVersion]),
});

// The rows of a ListOpenBills answer, whatever came back.
export function openRows(answer) {
  const rows = Array.isArray(answer) ? answer : answer?.rows;
  return Array.isArray(rows) ? rows.filter((r) => r && typeof r === 'object') : [];
}
