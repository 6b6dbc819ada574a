// A dialog focuses its [autofocus] field as it opens, and again once its
// opening animation has ended. A quick typist may have moved on by then
// (typed the name, pressed Tab), and on a busy machine the animation ends
// late: the second focus would pull the cursor back mid-word. Moving the
// attribute to wherever focus goes in the dialog makes that second focus land
// where the cursor already is. Use as the dialog's @focusin.
export function keepAutofocusWhereFocusIs(event) {
  const root = event.currentTarget;
  const target = event.target;
  if (!root?.querySelectorAll || !target?.setAttribute) return;
  for (const el of root.querySelectorAll('[autofocus]')) if (el !== target) el.removeAttribute('autofocus');
  target.setAttribute('autofocus', '');
}
