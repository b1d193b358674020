// Puts the IMAP send and draft roads of the composer on the page for the
// browser test, with the program's native commands behind them.
import { saveImapDraft, sendImapMessage } from "../../src/mail/compose/sending";
import { imapApi } from "../../src/mail/imap";

declare global {
  interface Window {
    norvaSend: { sendImapMessage: typeof sendImapMessage; saveImapDraft: typeof saveImapDraft };
    norvaImap: typeof imapApi;
  }
}

window.norvaSend = { sendImapMessage, saveImapDraft };
window.norvaImap = imapApi;
