// Sending and saving a composed message on the server account: submitted,
// scheduled into the outgoing folder, or appended to the drafts; afterwards
// the draft is removed and the answered or forwarded message flagged.
import { getZENROClient, type RequestParams } from "../../../core/client";
import { ServerError } from "../../../core/errors";
import { mailboxCreate } from "../../../core/mailboxAdmin";
import { getPrefs } from "../../../core/prefs";
import { getUserIdentity } from "../../../core/sessionState";
import { recordOwnSend } from "../../../notifications/policy";
import { openFolder } from "../../api/folders";
import { markMessages } from "../../api/messageOps";
import { buildEmailXML, utcStamp } from "./emailXml";
import type { OutgoingAttachment, OutgoingMail } from "./outgoing";

function pref(name: string, fallback: string): string {
  const value = getPrefs()[name];
  return typeof value === "string" && value !== "" ? value : fallback;
}

const sentBox = () => pref("SentBox", "Sent");

/** Server messages and parts named by folder and UID, their folders replaced by handles. */
async function withFolderHandles(
  attachments: OutgoingAttachment[],
  ignoreFailures: boolean,
): Promise<OutgoingAttachment[]> {
  return Promise.all(
    attachments.map(async (a) => {
      if (!a.mailbox || a.UID === undefined) return a;
      try {
        return { ...a, mailbox: await openFolder(a.mailbox) };
      } catch (err) {
        if (!ignoreFailures) throw err;
        return a;
      }
    }),
  );
}

const request = (op: string, params: RequestParams) => getZENROClient().request(op, params);

async function schedule(requestBody: Element, sendAt: number): Promise<void> {
  const outgoing = pref("OutgoingBox", "Outgoing");
  const params = {
    requestBody,
    flags: "Seen",
    targetMailbox: outgoing,
    internalDate: utcStamp(sendAt),
  };
  try {
    await request("messageAppend", params);
  } catch (err) {
    if (!(err instanceof Error) || !/does not exist/i.test(err.message)) throw err;
    await mailboxCreate(outgoing);
    await request("messageAppend", params);
  }
}

async function submit(requestBody: Element, mail: OutgoingMail): Promise<void> {
  const grantorSent = mail.fromEmail && mail.sendAsSentBox;
  const params: RequestParams = {
    requestBody,
    flags: "Seen",
    targetMailbox: grantorSent ? `~${mail.fromEmail}/${mail.sendAsSentBox}` : sentBox(),
    useDSN: mail.requestDeliveryReceipt ? "yes" : undefined,
    dataset: pref("RecentAddressesDataset", "") === "NO" ? undefined : "RecentAddresses",
  };
  try {
    await request("messageSubmit", params);
  } catch (err) {
    // Only a refusal is certain to have sent nothing; after a lost answer a
    // second submit could deliver the message twice.
    if (!grantorSent || !(err instanceof ServerError)) throw err;
    console.warn("[sendEmail] Send-as targetMailbox failed, falling back to own Sent:", err);
    await request("messageSubmit", { ...params, targetMailbox: sentBox() });
  }
}

async function afterSending(mail: OutgoingMail): Promise<void> {
  if (mail.draftUID && mail.draftMailbox) {
    try {
      await request("messageRemove", { mailbox: mail.draftMailbox, uid: mail.draftUID });
    } catch (err) {
      console.warn("[sendEmail] removing the draft failed:", err);
    }
  }
  const source = mail.markSource;
  if (source) {
    try {
      await markMessages(source.mailbox, [source.uid], source.flag);
    } catch (err) {
      console.warn("[sendEmail] flagging the source message failed:", err);
    }
  }
}

export async function sendEmail(mail: OutgoingMail): Promise<true> {
  const ready = { ...mail, attachments: await withFolderHandles(mail.attachments, false) };
  const requestBody = buildEmailXML(ready);
  if (mail.scheduledSendAt) await schedule(requestBody, mail.scheduledSendAt);
  else {
    await submit(requestBody, ready);
    recordOwnSend(mail.fromEmail || getUserIdentity()?.email || "");
  }
  await afterSending(mail);
  return true;
}

/** Stores the message as a draft; answers its new UID, or null when that failed. */
export async function saveDraft(mail: OutgoingMail): Promise<number | null> {
  try {
    const attachments = await withFolderHandles(mail.attachments, true);
    const requestBody = buildEmailXML({
      ...mail,
      attachments,
      signMessage: false,
      encryptMessage: false,
    });
    const { data } = await request("messageAppend", {
      folder: await openFolder(pref("DraftsBox", "Drafts")),
      flags: "Draft,Seen",
      report: "uid",
      requestBody,
      replacesUID: mail.draftUID || undefined,
    });
    const added = data.find(
      (el) => (el._tagName === "messageAdded" || el._tagName === "messageAppend") && el.UID,
    );
    return added ? Number(added.UID) : null;
  } catch (err) {
    console.error("[saveDraft] Error:", err);
    return null;
  }
}
