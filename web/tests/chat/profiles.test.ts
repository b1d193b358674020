import { describe, expect, it } from "vitest";
import { readBuddyProfile, readOwnProfile, setOwnPhoto } from "../../src/chat/profiles";
import { initZENROClient } from "../../src/core/client";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();

async function signedIn() {
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  return client;
}

type Account = { profile?: string };
const account = (name: string) => server().users.get(name) as unknown as Account;
const fileRequests = () =>
  server()
    .syncBodies()
    .filter((b) => /<file(Read|Write)\b/.test(b));

const ANN_CARD =
  '<vCard><FN><VALUE>Ann Example</VALUE></FN><EMAIL type="work &amp; &quot;home&quot;">' +
  "<USERID>ann</USERID><VALUE>ann@example.test</VALUE></EMAIL>" +
  "<PHOTO><BINVAL>\n  T0xE\n  UEhP\n</BINVAL></PHOTO><NOTE>Tea &lt;green&gt;</NOTE></vCard>";

describe("profile cards", () => {
  it.each(["fileData", "direct"] as const)(
    "reads the own card and another user's from %s answers",
    async (shape) => {
      server().switches.profileReplyShape = shape;
      account("ann").profile = ANN_CARD;
      account("cara").profile =
        "<vcard><fn>Cara Third</fn><photo><binval>Q0FSQQ==</binval></photo></vcard>";
      await signedIn();
      const own = await readOwnProfile();
      expect(own).toEqual({
        emailUserId: "ann",
        emailValue: "ann@example.test",
        displayName: "Ann Example",
        photoBase64: "T0xE\n  UEhP",
        rawXml:
          '<vCard><FN><VALUE>Ann Example</VALUE></FN><EMAIL type="work &amp; &quot;home&quot;">' +
          "<USERID>ann</USERID><VALUE>ann@example.test</VALUE></EMAIL>" +
          "<PHOTO><BINVAL>T0xE\n  UEhP</BINVAL></PHOTO><NOTE>Tea &lt;green&gt;</NOTE></vCard>",
      });
      expect(await readBuddyProfile("cara@example.test")).toMatchObject({
        displayName: "Cara Third",
        photoBase64: "Q0FSQQ==",
      });
      expect(fileRequests().map((b) => b.replace(/ id="[^"]*"/, ""))).toEqual([
        '<ZENRO><fileRead type="vcard" fileName="profile.vcf"/></ZENRO>',
        '<ZENRO><fileRead type="vcard" fileName="~cara@example.test/profile.vcf"/></ZENRO>',
      ]);
    },
  );

  it.each([
    [
      "the file-as value first",
      "<X-FILE-AS><VALUE>Doe, J</VALUE></X-FILE-AS><FN><VALUE>J Doe</VALUE></FN>",
      "Doe, J",
    ],
    [
      "the full name's value next",
      "<X-FILE-AS>Doe</X-FILE-AS><FN><VALUE>J Doe</VALUE></FN>",
      "J Doe",
    ],
    ["the file-as text then", "<X-FILE-AS>Doe</X-FILE-AS><FN>J Doe</FN>", "Doe"],
    ["the full name's text last", "<FN>J Doe</FN>", "J Doe"],
    ["nothing without either", "<NOTE>x</NOTE>", undefined],
  ])("names the card by %s", async (_, children, displayName) => {
    account("ann").profile = `<vCard>${children}</vCard>`;
    await signedIn();
    expect((await readOwnProfile())?.displayName).toBe(displayName);
  });

  it("gives null quietly for a missing card or account and a refused read, and logs other failures", async () => {
    delete account("ann").profile;
    delete account("cara").profile;
    await signedIn();
    expect(await readOwnProfile()).toBeNull();
    expect(await readBuddyProfile("cara")).toBeNull();
    expect(await readBuddyProfile("nobody")).toBeNull();
    server().switches.opErrorText = { fileRead: "access denied" };
    expect(await readBuddyProfile("cara")).toBeNull();
    expect(console.error).not.toHaveBeenCalled();
    server().switches.opErrorText = { fileRead: "Storage is offline" };
    expect(await readBuddyProfile("cara")).toBeNull();
    expect(console.error).toHaveBeenCalledWith(
      "[Profile] reading ~cara/profile.vcf failed:",
      expect.objectContaining({ message: "Storage is offline" }),
    );
  });

  it("turns no user name into a path that leaves the user's storage", async () => {
    await signedIn();
    for (const user of [
      "",
      "..",
      "../ann",
      "cara/../ann",
      "a\\b",
      "cara\n",
      "ca\u0000ra",
      "c\u007f",
    ])
      expect(await readBuddyProfile(user)).toBeNull();
    expect(fileRequests()).toEqual([]);
  });

  it("replaces the photo and keeps the rest of the card", async () => {
    account("ann").profile = ANN_CARD;
    await signedIn();
    await setOwnPhoto("TkVX\n UEhP VE8=");
    expect(account("ann").profile).toBe(
      '<vCard><FN><VALUE>Ann Example</VALUE></FN><EMAIL type="work &amp; &quot;home&quot;">' +
        "<USERID>ann</USERID><VALUE>ann@example.test</VALUE></EMAIL>" +
        "<NOTE>Tea &lt;green&gt;</NOTE><PHOTO><BINVAL>TkVXUEhPVE8=</BINVAL></PHOTO></vCard>",
    );
    await setOwnPhoto("");
    expect(account("ann").profile).toBe(
      '<vCard><FN><VALUE>Ann Example</VALUE></FN><EMAIL type="work &amp; &quot;home&quot;">' +
        "<USERID>ann</USERID><VALUE>ann@example.test</VALUE></EMAIL>" +
        "<NOTE>Tea &lt;green&gt;</NOTE></vCard>",
    );
    expect((await readOwnProfile())?.photoBase64).toBeUndefined();
  });

  it("starts a card when there is none, and never writes over one it cannot read", async () => {
    delete account("ann").profile;
    await signedIn();
    await setOwnPhoto("TkVX");
    expect(account("ann").profile).toBe("<vCard><PHOTO><BINVAL>TkVX</BINVAL></PHOTO></vCard>");

    server().switches.opErrorText = { fileRead: "Storage is offline" };
    await expect(setOwnPhoto("T0xE")).rejects.toThrow("Storage is offline");
    expect(fileRequests().filter((b) => b.includes("<fileWrite"))).toHaveLength(1);
    expect(account("ann").profile).toBe("<vCard><PHOTO><BINVAL>TkVX</BINVAL></PHOTO></vCard>");
  });
});
