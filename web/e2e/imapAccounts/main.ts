// Puts the external accounts API on the page for the browser test, with the
// program's native commands behind it (testing/native-harness).
import { imapApi } from "../../src/mail/imap";

declare global {
  interface Window {
    norvaImap: typeof imapApi;
  }
}

window.norvaImap = imapApi;
