import { describe, expect, it } from "vitest";
import { useIMStore } from "../../src/chat/store";
import { waitFor } from "../helpers/zenroServer";
import { imUser, peerSession, sentBy, signedIn, useImServer } from "./imSession";

const { server } = useImServer();

async function annWithStore() {
  const client = await signedIn(server());
  const im = useIMStore();
  await im.initialize();
  return { client, im, push: (xml: string) => server().pushAsync(client.getSessionId(), xml) };
}

const buddy = (jid: string) => useIMStore().buddies.find((b) => b.jid === jid);

describe("roster load", () => {
  it("makes buddies with their presence, photos and the waiting requests", async () => {
    imUser(server(), "ann").roster = {
      cara: { name: "Cara T", groups: ["Friends", "Team"], subscription: "both" },
      mira: { name: "", groups: [], subscription: "" },
    };
    imUser(server(), "ann").imRequests = ["lena", "lena"];
    imUser(server(), "cara").profile =
      "<vCard><FN><VALUE>Cara</VALUE></FN><PHOTO><BINVAL>iVBORw0K</BINVAL></PHOTO></vCard>";
    const { im } = await annWithStore();
    expect(im.buddies.map((b) => ({ ...b, photoBase64: undefined }))).toEqual([
      {
        jid: "cara",
        name: "Cara T",
        groups: ["Friends", "Team"],
        presence: "offline",
        statusText: "",
        subscription: "both",
        photoBase64: undefined,
      },
      {
        jid: "mira",
        name: "mira",
        groups: [],
        presence: "offline",
        statusText: "",
        subscription: "none",
        photoBase64: undefined,
      },
    ]);
    expect(im.presenceMap).toEqual({
      cara: { presence: "offline", statusText: "" },
      mira: { presence: "offline", statusText: "" },
    });
    expect(im.subscriptionRequests.map((r) => r.jid)).toEqual(["lena"]);
    await waitFor(() => buddy("cara")?.photoBase64 === "iVBORw0K", "cara's photo");
    expect(buddy("mira")?.photoBase64).toBeUndefined();
  });

  it("keeps the previous state when the roster cannot be read", async () => {
    server().switches.opErrorText = { rosterList: "Roster unavailable" };
    const { im } = await annWithStore();
    expect(im.initialized).toBe(true);
    expect(im.buddies).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      "[IM] loading the roster failed:",
      expect.objectContaining({ message: "Roster unavailable" }),
    );
  });
});

describe("roster requests", () => {
  it("adds, accepts, rejects, regroups and removes with the server's subscription words", async () => {
    const { client, im } = await annWithStore();
    const cara = await peerSession(server(), "cara");
    const cleo = await peerSession(server(), "cleo");
    const lena = await peerSession(server(), "lena");

    await im.addBuddy("cara", "Cara <T>", "Friends & co");
    await waitFor(() => im.pendingOutgoingSubscriptions.length === 1, "the waiting request");
    expect(cara.received()).toContain('<presence from="ann" type="subscribe"/>');
    await cara.send('<rosterSet peer="ann" subscription="subBoth"/>');
    await waitFor(() => buddy("cara")?.subscription === "both", "cara's answer");
    expect(im.pendingOutgoingSubscriptions).toEqual([]);
    expect(buddy("cara")).toMatchObject({ name: "Cara <T>", groups: ["Friends & co"] });
    await cara.send("<presenceSet><presence>busy</presence><status>Call</status></presenceSet>");
    await waitFor(() => buddy("cara")?.presence === "busy", "cara's presence");
    expect(im.getPresence("Cara/phone")).toEqual({ presence: "busy", statusText: "Call" });

    await im.changeBuddyGroup("cara", "Work");
    await waitFor(() => buddy("cara")?.groups[0] === "Work", "the new group");
    await im.changeBuddyGroup("cara");
    await waitFor(() => buddy("cara")?.groups.length === 0, "no group");

    await cleo.send('<rosterSet peer="ann" subscription="subBoth" name="Ann"/>');
    await lena.send('<rosterSet peer="ann" subscription="subBoth"/>');
    await waitFor(() => im.subscriptionRequests.length === 2, "two requests");
    await im.rejectSubscription("cleo");
    await im.acceptSubscription("lena");
    expect(im.subscriptionRequests).toEqual([]);
    expect(cleo.received()).toContain('<presence from="ann" type="unsubscribed"/>');
    await waitFor(() => buddy("lena")?.subscription === "both", "lena as a buddy");
    expect(imUser(server(), "lena").roster?.ann.subscription).toBe("both");

    await im.removeBuddy("cara");
    await waitFor(() => !buddy("cara"), "cara removed");
    expect(im.buddies.map((b) => b.jid)).toEqual(["lena"]);

    expect(sentBy(server(), client.getSessionId(), "rosterSet")).toEqual([
      '<rosterSet peer="cara" subscription="subBoth" name="Cara &lt;T&gt;"><group>Friends &amp; co</group></rosterSet>',
      '<rosterSet peer="cara" subscription="update"><group>Work</group></rosterSet>',
      '<rosterSet peer="cara" subscription="update"/>',
      '<rosterSet peer="cleo" subscription="unsubscribed"/>',
      '<rosterSet peer="lena" subscription="subBoth"/>',
      '<rosterSet peer="cara" subscription="remove"/>',
    ]);
  });

  it("hands a refusal to the caller and keeps the request", async () => {
    const { im, push } = await annWithStore();
    push('<presence from="cleo" type="subscribe"/>');
    await waitFor(() => im.subscriptionRequests.length === 1, "the request");
    server().switches.opErrorText = { rosterSet: "Roster is read-only" };
    await expect(im.acceptSubscription("cleo")).rejects.toThrow("Roster is read-only");
    expect(im.subscriptionRequests.map((r) => r.jid)).toEqual(["cleo"]);
  });
});

describe("incoming presence and roster items", () => {
  it.each([
    ["neither type nor word: online", '<presence from="zoe@x.test"/>', "online", ""],
    [
      "the word and status children",
      '<presence from="zoe@x.test"><presence>dnd</presence><status>Focus</status></presence>',
      "dnd",
      "Focus",
    ],
    [
      "the presence attribute",
      '<presence peer="zoe@x.test" presence="xa" status="Gone"/>',
      "xa",
      "Gone",
    ],
    ["the show attribute", '<presence jid="zoe@x.test" show="away"/>', "away", ""],
    [
      "unavailable, with a resource and another case",
      '<presence from="Zoe@X.test/desk" type="unavailable" status="Bye"/>',
      "offline",
      "Bye",
    ],
  ])("%s", async (_, xml, presence, statusText) => {
    const { im, push } = await annWithStore();
    push(xml);
    await waitFor(() => im.buddies.length === 1, "the new buddy");
    expect(im.buddies[0]).toMatchObject({ presence, statusText, subscription: "both" });
    expect(im.getPresence("zoe@x.test")).toEqual({ presence, statusText });
  });

  it("takes a request once, ignores answers to requests, and follows roster items", async () => {
    const { im, push } = await annWithStore();
    push('<presence from="max@x.test" type="subscribe"/>');
    push('<presence from="max@x.test" type="subscribe"/>');
    push('<presence from="eve@x.test" type="subscribed"/>');
    push('<presence from="eve@x.test" type="unsubscribed"/>');
    push('<rosterItem peer="zed@x.test" name="Zed" ask="subscribe"><group>A</group></rosterItem>');
    await waitFor(() => im.buddies.length === 1, "zed");
    expect(im.subscriptionRequests.map((r) => [r.jid, r.name])).toEqual([["max@x.test", "max"]]);
    expect(im.buddies[0]).toMatchObject({
      jid: "zed@x.test",
      name: "Zed",
      groups: ["A"],
      presence: "offline",
      subscription: "none",
      ask: "subscribe",
    });
    push('<rosterItem jid="max@x.test" subscription="none"/>');
    push('<rosterItem peer="zed@x.test" subscription="both"/>');
    await waitFor(() => im.subscriptionRequests.length === 0, "max's request dropped");
    expect(im.buddies.find((b) => b.jid === "zed@x.test")).toMatchObject({
      name: "Zed",
      groups: [],
      subscription: "both",
      ask: undefined,
    });
    push('<rosterItem peer="zed@x.test" subscription="remove"/>');
    await waitFor(() => im.buddies.length === 1, "zed removed");
    expect(im.buddies.map((b) => b.jid)).toEqual(["max@x.test"]);
  });

  it("sorts buddies by presence rank then name, and splits online from offline", async () => {
    const { im } = await annWithStore();
    const states: Array<[string, string]> = [
      ["bea", "away"],
      ["al", "offline"],
      ["cy", "online"],
      ["di", "on-phone"],
      ["ed", "mobile"],
      ["fay", "strange"],
      ["abe", "online"],
    ];
    im.buddies = states.map(([jid]) => ({
      ...{ jid, name: jid, groups: [], presence: "offline" },
      ...{ statusText: "", subscription: "both" },
    }));
    for (const [jid, state] of states) im.setPresence(jid, state, "");
    expect(im.onlineBuddies.map((b) => b.jid)).toEqual(["di", "abe", "cy", "ed", "bea"]);
    expect(im.offlineBuddies.map((b) => b.jid)).toEqual(["al", "fay"]);
  });
});
