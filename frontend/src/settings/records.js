// Table rows of the category and product lists.

// The web view's usual local date-and-time text.
export function displayTime(value) {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleString();
}

// One row per record: the record's own fields, its display time and the two
// actions bound to it.
export function toRow(record, fields, onClick, onDestroy) {
  const row = {};
  for (const f of fields) row[f] = record?.[f];
  row.DisplayUpdatedOn = displayTime(record?.UpdatedAt);
  row.onClick = () => onClick(record);
  row.onDestroy = () => onDestroy(record);
  return row;
}

// Returns a loader that applies only the answer of its latest request, so a
// slow earlier answer cannot overwrite a newer list.
export function latestOnly(request, apply) {
  let generation = 0;
  return () => {
    const mine = ++generation;
    return Promise.resolve()
      .then(request)
      .then(
        (answer) => {
          if (mine === generation) apply(answer);
        },
        () => {},
      );
  };
}
