// Bundled by the native window test and run in the real WebKitGTK window:
// the sanitiser's tables with the engine users have.
import { sanitizeEmail } from "../../../src/mail/reading/sanitizeEmail";
import { runSanitizerTables } from "./sanitizeCases";

Object.assign(window, { __sanitizerCheck: () => runSanitizerTables(sanitizeEmail, document) });
