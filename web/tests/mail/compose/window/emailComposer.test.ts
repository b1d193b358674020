// The composer window in the page against the test server: the fields it
// opens with, identities and signatures, the quoted original, recipients
// moved between fields and picked from the address book, scheduling,
// sending, and the S/MIME unlock that a locked key asks for.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllTranslations, setLocale } from "../../../../src/app/i18n";
import AddressBookModal from "../../../../src/mail/compose/AddressBookModal.vue";
import AddressInput from "../../../../src/mail/compose/AddressInput.vue";
import EmailComposer from "../../../../src/mail/compose/EmailComposer.vue";
import MessageOptions from "../../../../src/mail/compose/MessageOptions.vue";
import SmimeUnlockDialog from "../../../../src/mail/compose/SmimeUnlockDialog.vue";
import { useComposeStore } from "../../../../src/mail/compose/store";
import { useImapStore, type ImapAccount } from "../../../../src/mail/imap";
import type { MessageOptionsValue } from "../../../../src/mail/compose/window/messageOptions";
import { element } from "../../../../../testing/zenro-server/xml.mjs";
import { useEngine } from "../../../helpers/engineFiles";
import { sentItems, signInMail } from "../../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();
loadAllTranslations();

const OWN = "ann@example.test";
let wrappers: VueWrapper[] = [];

beforeEach(() => {
  setLocale("en");
  setActivePinia(createPinia());
});
afterEach(() => {
  for (const w of wrappers) w.unmount();
  wrappers = [];
});

const xmlText = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

async function signIn(prefs: Record<string, string> = {}, user = "ann", password = "ann-pass") {
  const escaped = Object.entries({ AccountName: OWN, ...prefs }).map(([k, v]) => [k, xmlText(v)]);
  await signInMail(server(), { user, password, prefs: Object.fromEntries(escaped) });
}

async function open(props: Record<string, unknown> = {}) {
  const wrapper = mount(EmailComposer, { props, attachTo: document.body });
  wrappers.push(wrapper);
  await flushPromises();
  return wrapper;
}

const fieldValues = (w: VueWrapper) =>
  w.findAllComponents(AddressInput).map((a) => a.props("modelValue") as string[]);
const options = (w: VueWrapper) =>
  w.findComponent(MessageOptions).props("modelValue") as MessageOptionsValue;
const editorHtml = (w: VueWrapper) => w.find(".ProseMirror").element.innerHTML;

const reply = {
  from: "Bob <bob@x.test>",
  subject: "Plan",
  date: new Date("2026-01-02T10:00:00Z"),
  body: "<p>Original words</p>",
  messageId: "<m1@x.test>",
};

describe("opening", () => {
  it("leaves the own address out of a reply to all, and shows Cc because it is filled", async () => {
    await signIn();
    const w = await open({
      to: ["Bob <bob@x.test>"],
      cc: ["Ann <ANN@example.test>", "cy@x.test", "cy@X.test"],
      replyTo: reply,
      title: "viewer.replyAll",
    });
    expect(fieldValues(w)).toEqual([["Bob <bob@x.test>"], ["cy@x.test"]]);
    expect(w.find("[data-composer-title]").text()).toBe("Reply All");
  });

  it("keeps the own address of a stored draft and adds no signature", async () => {
    await signIn({ Signature: "Ann signs", NorvaDefaultSignature: "server" });
    const draft = await open({
      to: [OWN, "bob@x.test"],
      draftUID: "5",
      draftMailbox: "Drafts",
      body: '<p>Draft text</p><br><div class="signature">Ann signs</div><br><div data-norva-quoted-body="true"><p>Quoted</p></div>',
    });
    expect(fieldValues(draft)[0]).toEqual([OWN, "bob@x.test"]);
    expect(options(draft).signature).toBe("");
    expect(editorHtml(draft)).toContain("Draft text");
    expect(editorHtml(draft)).not.toContain("Ann signs");
    expect(draft.find("[data-quoted]").exists()).toBe(true);

    const fresh = await open({ to: [OWN, "bob@x.test"] });
    expect(fieldValues(fresh)[0]).toEqual(["bob@x.test"]);
    expect(options(fresh).signature).toBe("Ann signs");
  });

  it("carries the forwarded attachments and shows the forwarded original", async () => {
    await signIn();
    const w = await open({
      title: "viewer.forward",
      body: "<p>Forwarded body</p>",
      forwardAttachments: [
        {
          partId: "2",
          name: "plan.pdf",
          size: 10,
          type: "application/pdf",
          mailbox: "INBOX",
          uid: "4",
        },
      ],
    });
    expect(w.find("[data-attachments]").text()).toContain("plan.pdf");
    expect(w.find("[data-quoted]").text()).toContain("Forwarded message");
  });
});

describe("identities and signatures", () => {
  const prefs = {
    NorvaSendAsGrantors: JSON.stringify([
      { email: "boss@x.test", realName: "Boss", sentBox: "Sent" },
      { email: "off@x.test", realName: "Off", sentBox: "Sent" },
    ]),
    NorvaSendAsDisabled: "OFF@x.test",
    NorvaSignatures: JSON.stringify([
      { name: "Mine", text: "<p>Mine</p>" },
      { name: "Boss sig", text: "<p>Boss</p>" },
    ]),
    NorvaDefaultSignature: "own:Mine",
    NorvaSignatureByIdentity: JSON.stringify({ "boss@x.test": "own:Boss sig" }),
  };

  it("swaps the signature with the identity until the user picks one by hand", async () => {
    await signIn(prefs);
    const w = await open();
    const from = w.find("select[data-field=from]");
    expect(from.findAll("option").map((o) => o.attributes("value"))).toEqual(["", "boss@x.test"]);
    expect(options(w).signature).toBe("<p>Mine</p>");
    await from.setValue("boss@x.test");
    expect(options(w).signature).toBe("<p>Boss</p>");
    await from.setValue("");
    expect(options(w).signature).toBe("<p>Mine</p>");

    await w.find("[data-option=signature]").trigger("click");
    await w.find('[data-signature="Mine"]').trigger("click");
    await from.setValue("boss@x.test");
    expect(options(w).signature).toBe("<p>Mine</p>");
  });

  it("writes the chosen identity and the attachments back to its registry entry", async () => {
    await signIn(prefs);
    const compose = useComposeStore();
    compose.$reset();
    compose.openComposer({ to: "bob@x.test" });
    const entry = compose.all[0];
    const w = await open({ composerId: entry.id, to: entry.draft.to });
    expect(entry.fromEmail).toBe("");
    await w.find("select[data-field=from]").setValue("boss@x.test");
    expect(entry.fromEmail).toBe("boss@x.test");
    const input = w.find("[data-file-input]");
    const file = new File(["a,b"], "sheet.csv", { type: "text/csv" });
    Object.defineProperty(input.element, "files", { value: [file], configurable: true });
    await input.trigger("change");
    expect(entry.attachments.map((a) => a.name)).toEqual(["sheet.csv"]);
    expect(w.find("[data-attachments]").text()).toContain("sheet.csv");
  });

  it("offers IMAP accounts that have a host, signs with a certificate and returns to the preferences", async () => {
    await signIn({ SendMailEncrypted: "YES" });
    const imap = useImapStore();
    const account = (id: string, host: string | null, p12: string | null) =>
      ({
        id,
        name: id,
        email: `${id}@imap.test`,
        imap_host: host,
        smime_p12_path: p12,
      }) as ImapAccount;
    imap.accounts = [account("acc", "imap.test", "/keys/a.p12"), account("nohost", null, null)];
    imap.isImapMode = true;
    imap.activeAccountId = "acc";
    const w = await open({ to: ["acc@imap.test", "bob@x.test"] });
    // In IMAP mode the active account is the sender, and its own address is left out.
    expect((w.find("select[data-field=from]").element as HTMLSelectElement).value).toBe("imap:acc");
    expect(fieldValues(w)[0]).toEqual(["bob@x.test"]);
    expect([options(w).signMessage, options(w).encryptMessage]).toEqual([true, false]);
    await w.find("select[data-field=from]").setValue("");
    expect([options(w).signMessage, options(w).encryptMessage]).toEqual([false, true]);
  });
});

describe("message options", () => {
  it("starts from the preferences and names the signature in its tooltip", async () => {
    await signIn({
      AutoNotifyWhenRead: "YES",
      SendMailSigned: "YES",
      UseHTMLCompose: "NO",
      Signature: "Ann signs",
      NorvaDefaultSignature: "server",
    });
    const w = await open();
    expect(options(w)).toMatchObject({
      requestReadReceipt: true,
      requestDeliveryReceipt: false,
      signMessage: true,
      encryptMessage: false,
      plainTextOnly: true,
      priority: "normal",
    });
    const tip = () => w.find("[data-option=signature]").attributes("title");
    expect(tip()).toBe("Signature: Default");
    await w.find("[data-option=signature]").trigger("click");
    await w.find('[data-signature=""]').trigger("click");
    expect(tip()).toBe("No signature");
    const alone = mount(MessageOptions, {
      props: { modelValue: { ...options(w), signature: "<p>not in the list</p>" } },
    });
    wrappers.push(alone);
    expect(alone.find("[data-option=signature]").attributes("title")).toBe("Signature");
    await w.find("[data-option=priority]").trigger("click");
    expect(w.find("[data-option=priority]").attributes("title")).toBe("Priority: High");
    expect(w.find("[data-option=plainText]").attributes("title")).toBe(
      "Send as plain text only (HTML dropped)",
    );
  });
});

describe("the quoted original", () => {
  it("shows the sanitised reply quote in the frame, moves it into the editor or removes it", async () => {
    await signIn();
    const w = await open({
      to: ["bob@x.test"],
      replyTo: { ...reply, body: "<p>Original words</p><script>x()</script>" },
    });
    const frame = w.find("[data-quoted] iframe");
    await waitFor(() => w.find("[data-quoted] iframe").exists(), "the frame");
    const doc = w.find("[data-quoted] iframe").attributes("srcdoc");
    expect(doc).toContain("Original words");
    expect(doc).toContain("Bob &lt;bob@x.test&gt; wrote:");
    expect(doc).not.toContain("x()");
    void frame;
    const height = parseInt((w.find(".quoted-frame").element as HTMLElement).style.height, 10);
    expect(height).toBeGreaterThanOrEqual(40);
    expect(height).toBeLessThanOrEqual(300);
    expect(w.find("[data-quoted]").text()).toContain("Original message");

    await w.find("[data-quoted-edit]").trigger("click");
    expect(w.find("[data-quoted]").exists()).toBe(false);
    expect(editorHtml(w)).toContain("Original words");
    expect(w.emitted("update:body")!.at(-1)![0]).toContain("Original words");

    const other = await open({ to: ["bob@x.test"], replyTo: reply });
    await other.find("[data-quoted-remove]").trigger("click");
    expect(other.find("[data-quoted]").exists()).toBe(false);
    expect(editorHtml(other)).not.toContain("Original words");
  });
});

describe("recipient fields", () => {
  it("moves a chip dragged to another field out of its source", async () => {
    await signIn();
    const w = await open({ to: ["bob@x.test", "cy@x.test"], cc: ["dan@x.test"] });
    const [toInput, ccInput] = w.findAllComponents(AddressInput);
    const data = JSON.stringify({
      email: "cy@x.test",
      source: "manual",
      fromField: toInput.props("fieldId"),
    });
    const drop = Object.assign(new Event("drop", { bubbles: true, cancelable: true }), {
      dataTransfer: { getData: () => data },
    });
    (ccInput.element as HTMLElement).dispatchEvent(drop);
    await flushPromises();
    expect(fieldValues(w)).toEqual([["bob@x.test"], ["dan@x.test", "cy@x.test"]]);
    expect(w.emitted("update:to")!.at(-1)).toEqual([["bob@x.test"]]);
  });

  it("adds only missing address-book entries, and shows Cc once chosen for it", async () => {
    await signIn();
    const w = await open({ to: ["bob@x.test"] });
    await w.find("[data-book=to]").trigger("click");
    w.findComponent(AddressBookModal).vm.$emit("select", ["BOB@x.test", "Cy <cy@x.test>"]);
    await flushPromises();
    expect(fieldValues(w)[0]).toEqual(["bob@x.test", "Cy <cy@x.test>"]);
    expect(w.findComponent(AddressBookModal).exists()).toBe(false);

    await w.find("[data-button=bcc]").trigger("click");
    await w.find("[data-book=bcc]").trigger("click");
    w.findComponent(AddressBookModal).vm.$emit("select", ["dan@x.test"]);
    await flushPromises();
    expect(fieldValues(w)).toEqual([["bob@x.test", "Cy <cy@x.test>"], ["dan@x.test"]]);
  });
});

describe("scheduling", () => {
  it("ignores a time in the past and keeps the pop-up; a future time closes it and relabels Send", async () => {
    await signIn();
    const w = await open({ to: ["bob@x.test"] });
    await w.find("[data-button=schedule]").trigger("click");
    await w.find("[data-schedule-time]").setValue("2020-01-01T10:00");
    await w.find("[data-schedule-apply]").trigger("click");
    expect(w.find("[data-schedule-popup]").exists()).toBe(true);
    expect(w.find("[data-button=send]").text()).toBe("Send");
    await w.find("[data-schedule-time]").setValue("2099-05-06T07:08");
    await w.find("[data-schedule-apply]").trigger("click");
    expect(w.find("[data-schedule-popup]").exists()).toBe(false);
    expect(w.find("[data-button=send]").text()).toBe("Schedule send");
    expect(w.find("[data-scheduled]").text()).toContain("May");

    await w.find("[data-button=send]").trigger("click");
    await waitFor(() => !!w.emitted("send"), "the scheduled send");
    const append = sentItems(server(), "messageAppend")[0];
    expect(append.attrs).toMatchObject({
      targetMailbox: "Outgoing",
      internalDate: expect.stringMatching(/^20990506T/),
    });
  });
});

describe("sending", () => {
  it("asks for a recipient first and sends nothing", async () => {
    await signIn();
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const w = await open({ subject: "No one" });
    await w.find("[data-button=send]").trigger("click");
    await flushPromises();
    expect(alert).toHaveBeenCalledWith("Please enter at least one recipient.");
    expect(sentItems(server(), "messageSubmit")).toHaveLength(0);
  });

  it("commits typed text, sends, and reports a summary", async () => {
    await signIn();
    const w = await open({ subject: "Hello" });
    await w.find("[data-field$=-to] input").setValue("Typed <typed@x.test>");
    await w.find("[data-button=send]").trigger("click");
    await waitFor(() => !!w.emitted("send"), "the send");
    expect(w.emitted("send")![0][0]).toMatchObject({
      to: "Typed <typed@x.test>",
      subject: "Hello",
      priority: "normal",
    });
    const [submit] = sentItems(server(), "messageSubmit");
    expect(submit.children[0].children.filter((c) => c.tag === "To").map((c) => c.text)).toEqual([
      "typed@x.test",
    ]);
  });

  it("shows other send failures as alerts and keeps the window", async () => {
    await signIn();
    server().switches.opErrorText.messageSubmit = "Mailbox full";
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const w = await open({ to: ["bob@x.test"] });
    await w.find("[data-button=send]").trigger("click");
    await waitFor(() => alert.mock.calls.length > 0, "the alert");
    expect(alert).toHaveBeenCalledWith("Mailbox full");
    expect(w.emitted("send")).toBeUndefined();
  });
});

describe("S/MIME unlock", () => {
  it.each([
    [true, true, "Unlock & send signed and encrypted", "Send unsigned and unencrypted"],
    [false, true, "Unlock & send encrypted", "Send unencrypted"],
    [true, false, "Unlock & send signed", "Send unsigned"],
  ])("sign %s, encrypt %s: %s / %s", (sign, encrypt, unlock, without) => {
    const w = mount(SmimeUnlockDialog, { props: { sign, encrypt } });
    wrappers.push(w);
    expect(w.find("[data-smime=unlock]").text()).toBe(unlock);
    expect(w.find("[data-smime=without]").text()).toBe(without);
  });

  /** Refuses signed or encrypted submits of sessions that have not unlocked their key. */
  function lockedKey(): void {
    const unlocked = new Set<string>();
    server().handlers.SMIMEUnlock = ({ id, item, session }) => {
      if (item.attrs.password !== "mira-key")
        return element("response", { id, errorText: "wrong storage password" });
      unlocked.add(session.urlID);
      return element("response", { id });
    };
    server().handlers.messageSubmit = ({ id, item, session }) => {
      const email = item.children.find((c) => c.tag === "EMail");
      const secured = email?.attrs.sign === "yes" || email?.attrs.encrypt === "yes";
      if (secured && !unlocked.has(session.urlID))
        return element("response", { id, errorText: "SMIME: no active private key" });
      return element("response", { id });
    };
  }

  it("unlocks by Enter after a wrong password, then sends signed", async () => {
    await signIn({ SendMailSigned: "YES" }, "mira", "mira-pass");
    lockedKey();
    server().switches.opHoldMs.SMIMEUnlock = 200;
    const w = await open({ to: ["bob@x.test"] });
    await w.find("[data-button=send]").trigger("click");
    await waitFor(() => w.find("[data-dialog=smime]").exists(), "the dialog");
    const button = () => w.find("[data-smime=unlock]");
    expect(button().attributes("disabled")).toBeDefined();
    const field = w.find("[data-dialog=smime] input[type=password]");
    await field.setValue("wrong");
    await button().trigger("click");
    expect(button().text()).toBe("Unlocking...");
    expect(button().attributes("disabled")).toBeDefined();
    await waitFor(() => w.find("[data-smime-error]").exists(), "the failure");
    expect(w.find("[data-smime-error]").text()).toBe(
      "Failed to unlock the private key. Check your password.",
    );
    await field.setValue("mira-key");
    await field.trigger("keydown", { key: "Enter" });
    await waitFor(() => !!w.emitted("send"), "the send after unlocking");
    expect(w.find("[data-dialog=smime]").exists()).toBe(false);
    const submits = sentItems(server(), "messageSubmit");
    expect(submits.at(-1)!.children[0].attrs.sign).toBe("yes");
  });

  it("sends unsigned with the send-without button", async () => {
    await signIn({ SendMailSigned: "YES" }, "mira", "mira-pass");
    lockedKey();
    const w = await open({ to: ["bob@x.test"] });
    await w.find("[data-button=send]").trigger("click");
    await waitFor(() => w.find("[data-dialog=smime]").exists(), "the dialog");
    await w.find("[data-smime=without]").trigger("click");
    await waitFor(() => !!w.emitted("send"), "the unsigned send");
    expect(sentItems(server(), "messageSubmit").at(-1)!.children[0].attrs.sign).toBeUndefined();
    expect(options(w).signMessage).toBe(false);
  });
});
