// A dialog focuses its [autofocus] field as it opens, and again once its
// opening animation has ended. A quick typist may have moved on by then, and
// on a busy machine the animation ends late:
// - they typed the name and pressed Tab: the second focus would pull the
//   cursor back mid-word. Moving the attribute to wherever focus goes in the
//   dialog makes that second focus land where the cursor already is.
// - they pressed Esc and a question opened over the dialog: the second focus
//   would take the cursor from the question, and the Enter meant for its
//   button would type into the field behind. Focus coming in from a pop-up
//   that is still open above goes straight back to it.
// Use as the dialog's @focusin.
export function keepAutofocusWhereFocusIs(event) {
  const root = event.currentTarget;
  const target = event.target;
  if (!root?.querySelectorAll || !target?.setAttribute) return;
  const from = event.relatedTarget;
  if (openPopupAbove(root, from)) {
    from.focus({ preventScroll: true });
    return;
  }
  for (const el of root.querySelectorAll('[autofocus]')) if (el !== target) el.removeAttribute('autofocus');
  target.setAttribute('autofocus', '');
}

// A modal pop-up (its own mask) other than the one `root` is in, not on its
// way out, that `el` is in.
function openPopupAbove(root, el) {
  if (!el?.isConnected || root.contains(el)) return false;
  const mask = el.closest?.('.p-overlay-mask');
  if (!mask || mask.contains(root)) return false;
  return !mask.classList.contains('p-overlay-mask-leave-active');
}
