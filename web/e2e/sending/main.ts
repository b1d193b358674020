// Puts the composer's send and draft roads on the page: the IMAP road for
// the browser test (the program's native commands behind it), the server
// road for the sending benchmark.
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import {
  buildDraftData,
  saveImapDraft,
  sendEmail,
  sendImapMessage,
} from "../../src/mail/compose/sending";
import { imapApi } from "../../src/mail/imap";

async function signIn(baseUrl: string, user: string, password: string): Promise<void> {
  await initEngine();
  await initZENROClient({ baseUrl }).login(user, password);
  await readPrefs();
}

const sending = { sendImapMessage, saveImapDraft, buildDraftData, sendEmail, signIn };

declare global {
  interface Window {
    norvaSend: typeof sending;
    norvaImap: typeof imapApi;
  }
}

window.norvaSend = sending;
window.norvaImap = imapApi;
