// Runs the sanitiser's case tables in the browser's own HTML parser.
import { sanitizeEmail } from "../../src/mail/reading/sanitizeEmail";
import { runSanitizerTables } from "../../tests/mail/reading/sanitizeCases";

Object.assign(window, { sanitizerResults: runSanitizerTables(sanitizeEmail, document) });
