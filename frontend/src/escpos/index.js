export { EscPosEncoder, padCell } from './EscPosEncoder.js';
export { decodeEscPos, previewLines, previewText } from './preview.js';
