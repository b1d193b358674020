// The security module against the test server: the one-time-code set-up and
// its enforcement, the recovery address, the S/MIME certificate and its key,
// saving a sender's certificate into the contacts, and what reaches the log.
import { describe, expect, it, vi } from "vitest";
import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { TOTP_QR_PNG } from "../../../testing/zenro-server/server.mjs";
import { debugControl } from "../../src/core/debugLog";
import {
  clearTotp,
  generateSMIMECertificate,
  getFallbackEmail,
  getSMIMECertificate,
  getSMIMEExportURL,
  getTwoFactorInfo,
  getX2AuthEnforced,
  importSMIMECertificate,
  lockSMIME,
  modifySMIMEPassword,
  setFallbackEmail,
  setupTotp,
  setX2AuthEnforced,
  smimeKeyUnlocked,
  takeCertificate,
  unlockSMIME,
} from "../../src/settings/security";
import { useEngine } from "../helpers/engineFiles";
import { sentItems } from "../helpers/mailSession";
import { useZenroServer, type ZenroServer } from "../helpers/zenroServer";
import { lastBody, signInSettings } from "../settings/settingsSession";

const { server } = useZenroServer();
useEngine();

type Ann = {
  prefs?: Record<string, string>;
  smimePassword?: string;
  smimeCert?: { pfx: string };
  x2authEnforced?: boolean;
};
const ann = () => server().users.get("ann") as unknown as Ann;

async function signIn(prefs: Record<string, string> = {}) {
  await signInSettings(server(), prefs);
  delete ann().smimeCert;
  delete ann().smimePassword;
  ann().x2authEnforced = false;
  smimeKeyUnlocked.value = false;
}

describe("the one-time code on the server", () => {
  it.each(["nested", "direct"] as const)(
    "sets up with the QR picture and the base32 secret (%s reply), then clears",
    async (shape) => {
      await signIn();
      Object.assign(server().switches, {
        totpRawSecret: "12345678901234567890",
        totpReplyShape: shape,
      });
      expect((await getTwoFactorInfo()).enabled).toBe(false);
      expect(await setupTotp()).toEqual({
        qrBase64: TOTP_QR_PNG,
        secret: "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
      });
      expect(await getTwoFactorInfo()).toEqual({
        enabled: true,
        type: "totp",
        setupRequired: false,
      });
      expect(
        sentItems(server(), "runScript").map((i) => [i.attrs.fileName, i.children[0].text]),
      ).toEqual([
        ["totp", "genQRCode"],
        ["totp", "getRawPwd"],
      ]);
      expect(await clearTotp()).toBe(true);
      expect(lastBody(server(), "prefsStore")).toBe("<TOTP/>");
      expect((await getTwoFactorInfo()).enabled).toBe(false);
    },
  );

  it("answers null without a QR picture, and not enabled when the read fails", async () => {
    await signIn();
    server().switches.opErrorText = { runScript: "no such script" };
    expect(await setupTotp()).toBeNull();
    server().switches.opErrorText = { prefsRead: "broken" };
    expect((await getTwoFactorInfo()).enabled).toBe(false);
    expect(await getFallbackEmail()).toBe("");
  });

  it("switches enforcement through the helper; failures answer false", async () => {
    await signIn();
    expect(await setX2AuthEnforced(true)).toBe(true);
    expect(ann().x2authEnforced).toBe(true);
    expect(await getX2AuthEnforced()).toBe(true);
    server().switches.taskPrograms = [];
    expect(await setX2AuthEnforced(false)).toBe(false);
    expect(await getX2AuthEnforced()).toBe(false);
  });

  it("keeps the recovery address only with the current password", async () => {
    await signIn({ RecoverPassword: "old@backup.test" });
    expect(await getFallbackEmail()).toBe("old@backup.test");
    expect(await setFallbackEmail("new@backup.test", "wrong")).toBe(false);
    expect(await setFallbackEmail("new@backup.test", "ann-pass")).toBe(true);
    expect(sentItems(server(), "passwordModify").at(-1)?.attrs).toMatchObject({
      oldPassword: "ann-pass",
      recoveryEmail: "new@backup.test",
    });
    expect(await getFallbackEmail()).toBe("new@backup.test");
  });
});

describe("the S/MIME certificate", () => {
  it.each(["certificate", "x509"] as const)("reads the record from the %s reply", async (shape) => {
    await signIn();
    expect(await getSMIMECertificate()).toEqual({ exists: false });
    expect(await generateSMIMECertificate("store-pass")).toBe(true);
    server().switches.smimeCertShape = shape;
    expect(await getSMIMECertificate()).toEqual({
      exists: true,
      email: "ann@example.test",
      subject: "CN=Ann Example, E=ann@example.test",
      issuer: "CN=Example CA, O=Example Ltd",
      validFrom: "2026-01-05T08:15:00Z",
      validTo: "2027-01-05T08:15:00Z",
    });
  });

  it("generates, unlocks, changes the storage password and locks", async () => {
    await signIn();
    expect(await modifySMIMEPassword("other")).toBe(false);
    server().switches.smimeCanGenerate = false;
    expect(await generateSMIMECertificate("store-pass")).toBe(false);
    server().switches.smimeCanGenerate = true;
    expect(await generateSMIMECertificate("store-pass")).toBe(true);
    expect(await unlockSMIME("wrong")).toBe(false);
    expect(smimeKeyUnlocked.value).toBe(false);
    expect(await unlockSMIME("store-pass")).toBe(true);
    expect(smimeKeyUnlocked.value).toBe(true);
    expect(await modifySMIMEPassword("new-store")).toBe(true);
    expect(await lockSMIME()).toBe(true);
    expect(smimeKeyUnlocked.value).toBe(false);
    expect(await modifySMIMEPassword("third")).toBe(false);
    expect(await unlockSMIME("store-pass")).toBe(false);
    expect(await unlockSMIME("new-store")).toBe(true);
  });

  it("imports the file's bytes in base64 and refuses a wrong file password", async () => {
    await signIn();
    const pfx = btoa(String.fromCharCode(0x30, 0x82, 0x01, 0xff, 0x00, 0x7f));
    expect(await importSMIMECertificate(pfx, "wrong", "store-pass")).toBe(false);
    expect(ann().smimeCert).toBeUndefined();
    expect(await importSMIMECertificate(pfx, "pfx-pass", "store-pass")).toBe(true);
    expect(ann().smimeCert?.pfx).toBe(pfx);
    const sent = sentItems(server(), "SMIMESet").at(-1)!;
    expect(sent.attrs).toMatchObject({
      mode: "add",
      password: "store-pass",
      filePassword: "pfx-pass",
    });
    expect(lastBody(server(), "SMIMESet")).toBe(`<PFX><base64>${pfx}</base64></PFX>`);
    expect(await unlockSMIME("store-pass")).toBe(true);
  });

  it("builds the export URL of the session, the password URI-encoded", async () => {
    await signIn();
    await generateSMIMECertificate("store-pass");
    const url = getSMIMEExportURL("p&ss word");
    const sessionId = /\/Session\/([^/]+)\//.exec(url)?.[1];
    expect(url).toBe(
      `${server().url}/Session/${sessionId}/CertAndKey.pfx?PFXPassword=p%26ss%20word`,
    );
    const answer = await fetch(url);
    expect(answer.headers.get("content-disposition")).toContain("CertAndKey.pfx");
    expect(btoa(String.fromCharCode(...new Uint8Array(await answer.arrayBuffer())))).toBe(
      ann().smimeCert?.pfx,
    );
  });
});

const KEY = (cert: string) => `<KEY><X509/><BINVAL>${cert}</BINVAL></KEY>`;

function addContact(zenro: ZenroServer, card: string): string {
  const folder = zenro.mail.account("ann").folders.get("Contacts")!;
  return String(zenro.mail.addMessage(folder, contactItem(card)).uid);
}

describe("taking a sender's certificate", () => {
  it("replaces only the key of an existing contact", async () => {
    await signIn();
    const uid = addContact(
      server(),
      '<vCard><FN><VALUE>Bob &amp; Co</VALUE></FN><EMAIL type="work"><VALUE>bob@example.test</VALUE></EMAIL>' +
        "<NOTE><VALUE>a &lt;b&gt;</VALUE></NOTE><KEY><X509/><BINVAL>OLD</BINVAL></KEY></vCard>",
    );
    expect(await takeCertificate("bob@example.test", "Bob", "TUlJQw==", uid)).toBe(true);
    const append = sentItems(server(), "contactAppend")[0];
    expect(append.attrs).toMatchObject({
      targetMailbox: "Contacts",
      report: "uid",
      replacesUID: uid,
      checkOld: "yes",
    });
    expect(append.attrs.folder).toMatch(/^Contacts-takeCert-\d+$/);
    expect(lastBody(server(), "contactAppend")).toBe(
      '<vCard><FN><VALUE>Bob &amp; Co</VALUE></FN><EMAIL type="work"><VALUE>bob@example.test</VALUE></EMAIL>' +
        `<NOTE><VALUE>a &lt;b&gt;</VALUE></NOTE>${KEY("TUlJQw==")}</vCard>`,
    );
    expect(sentItems(server(), "folderClose").map((i) => i.attrs.folder)).toEqual([
      append.attrs.folder,
    ]);
    const cards = server().mail.account("ann").folders.get("Contacts")!.messages;
    expect(cards).toHaveLength(1);
  });

  it("writes a new card, escaped, with and without a contact uid", async () => {
    await signIn({ ContactsBox: "Contacts" });
    const card =
      "<vCard><FN><VALUE>&lt;Eve&gt; &amp; Co</VALUE></FN><N><VALUE>&lt;Eve&gt; &amp; Co</VALUE></N>" +
      `<EMAIL><VALUE>eve@example.test</VALUE></EMAIL>${KEY("QUJD")}</vCard>`;
    expect(await takeCertificate("eve@example.test", "  <Eve> & Co ", "QUJD")).toBe(true);
    expect(sentItems(server(), "contactAppend")[0].attrs).toEqual(
      expect.objectContaining({ targetMailbox: "Contacts" }),
    );
    expect(lastBody(server(), "contactAppend")).toBe(card);
    // A uid that names no card: the new card replaces nothing and fails as the server says.
    expect(await takeCertificate("eve@example.test", "", "QUJD", "999")).toBe(false);
    expect(lastBody(server(), "contactAppend")).toContain("<FN><VALUE>eve@example.test</VALUE>");
  });

  it("answers false when the server refuses", async () => {
    await signIn();
    server().switches.opErrorText = { contactAppend: "quota exceeded" };
    expect(await takeCertificate("eve@example.test", "Eve", "QUJD")).toBe(false);
  });
});

describe("the log", () => {
  it("carries no password, code or secret of these requests", async () => {
    await signIn();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    server().switches.totpRawSecret = "raw-secret-0123456789";
    debugControl.on();
    try {
      await setupTotp();
      await getTwoFactorInfo();
      await setFallbackEmail("n@backup.test", "ann-pass");
      await importSMIMECertificate(btoa("private-key-bytes"), "pfx-pass", "store-pass");
      await unlockSMIME("store-pass");
      await modifySMIMEPassword("next-store");
    } finally {
      debugControl.off();
    }
    const logged = JSON.stringify(log.mock.calls);
    expect(logged).toContain("SMIMESet");
    for (const secret of [
      btoa("raw-secret-0123456789"),
      TOTP_QR_PNG.slice(0, 40),
      "ann-pass",
      "pfx-pass",
      "store-pass",
      "next-store",
      btoa("private-key-bytes"),
    ])
      expect(logged).not.toContain(secret);
  });
});
