// Runs the sanitiser's case tables in the browser's own HTML parser.
import { sanitizeEmail } from "../../src/mail/reading/sanitizeEmail";
import {
  findRunnable,
  hostileInputs,
  sameTree,
  sanitizeCases,
} from "../../tests/mail/reading/sanitizeCases";

const mismatches = sanitizeCases.flatMap(({ name, html, blockRemoteImages, expected }) => {
  const result = sanitizeEmail(html, { blockRemoteImages });
  return sameTree(result, expected, document) ? [] : [{ name, result, expected }];
});
const runnable = hostileInputs.flatMap((html) => {
  const found = findRunnable(sanitizeEmail(html), document);
  return found.length ? [{ html, found }] : [];
});
Object.assign(window, { sanitizerResults: { cases: sanitizeCases.length, mismatches, runnable } });
