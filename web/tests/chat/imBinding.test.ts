import { describe, expect, it, vi } from "vitest";
import { usePresenceStore } from "../../src/chat/presence";
import { useIMStore } from "../../src/chat/store";
import { runCleanups } from "../../src/core/cleanup";
import { clientServices } from "../../src/core/services";
import { recordEvents, waitFor } from "../helpers/zenroServer";
import { imUser, peerSession, sentBy, signedIn, useImServer } from "./imSession";

const { server } = useImServer();

/** The ops of the binding and presence the page sent, in order, without ids. */
const bindingOps = (urlID: string) =>
  server()
    .requests.filter((r) => r.path === `/Session/${urlID}/sync` || r.path === "/sessionadmin.wovk")
    .flatMap((r) =>
      r.path === "/sessionadmin.wovk"
        ? [`lookup ${new URLSearchParams(r.body).get("param")}`]
        : (r.body.match(/<(signalBind|signalUnbind|presenceSet)\b[^>]*?(\/>|>.*?<\/\1>)/g) ?? []),
    )
    .map((op) =>
      op.replace(/ id="[^"]*"/, "").replace(/clientID="(im-[a-z-]*)\d+"/, 'clientID="$1N"'),
    );

describe("binding in the client core", () => {
  // First in the file: the store plugs itself into the client core when its
  // module loads, and the first bind of the page has no earlier one to drop.
  it("binds without unbinding first, and rebinds after a session recovery", async () => {
    imUser(server(), "ann").roster = { cara: { name: "Cara", groups: [], subscription: "both" } };
    const client = await signedIn(server());
    const im = useIMStore();
    expect(clientServices().imStore()).toBe(im);
    await im.initialize();
    expect(sentBy(server(), client.getSessionId(), "signalBind")).toEqual([
      expect.stringMatching(/^<signalBind clientID="im-\d+" readIM="yes" presence="yes"\/>$/),
    ]);
    expect(sentBy(server(), client.getSessionId(), "signalUnbind")).toEqual([]);
    im.getOrCreateChat("cara").unread = 3;

    server().switches.opStatus = { probe: 404 };
    await expect(client.request("probe")).rejects.toThrow("Session recovered — retry request");
    const binding = () =>
      bindingOps(client.getSessionId()).filter((op) => op.startsWith("<signal"));
    await waitFor(() => im.initialized && binding().length === 4, "the new binding");
    // The recovery's reset comes while the first rebinding is under way, and takes over.
    expect(binding()).toEqual([
      '<signalBind clientID="im-N" readIM="yes" presence="yes"/>',
      "<signalUnbind/>",
      "<signalUnbind/>",
      '<signalBind clientID="im-N" readIM="yes" presence="yes"/>',
    ]);
    // The reset forgot the chats; the roster came back.
    expect(im.chats).toEqual({});
    expect(im.buddies.map((b) => b.jid)).toEqual(["cara"]);
  });
});

describe("binding", () => {
  it("refreshes the buddies' presence three seconds after binding", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    imUser(server(), "ann").roster = { cara: { name: "Cara", groups: [], subscription: "both" } };
    imUser(server(), "cara").presence = { presence: "busy", status: "Call" };
    const client = await signedIn(server());
    await peerSession(server(), "cara");
    const im = useIMStore();
    await im.initialize();
    expect(im.buddies[0].presence).toBe("offline");
    await vi.advanceTimersByTimeAsync(3000);
    await waitFor(() => im.buddies[0].presence === "busy", "the refreshed presence");
    expect(im.buddies[0].statusText).toBe("Call");
    expect(bindingOps(client.getSessionId()).at(-1)).toBe('lookup ["cara"]');
  });

  it("after a network loss unbinds, binds, publishes the own presence again and refreshes", async () => {
    imUser(server(), "ann").roster = { cara: { name: "Cara", groups: [], subscription: "both" } };
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    const presence = usePresenceStore();
    await presence.initialize();
    await presence.setPresence("busy", "Deep work");
    const cara = await peerSession(server(), "cara");
    const seenBefore = bindingOps(client.getSessionId()).length;
    const events = recordEvents("norva-zenro-network-error", "norva-zenro-network-recovered");

    // A poll answers soon, so the first one after the loss tells the page.
    server().switches.pollMaxWaitMs = 100;
    server().switches.pollDrop = true;
    // Wakes the poll under way, so the next one meets the loss.
    server().pushAsync(client.getSessionId(), "<wake/>");
    await waitFor(() => events.names().includes("norva-zenro-network-error"), "the lost poll");
    server().switches.pollDrop = false;
    // The refresh three seconds after the first binding may come at any time.
    const afterLoss = () => {
      const ops = bindingOps(client.getSessionId()).slice(seenBefore);
      return ops.slice(Math.max(0, ops.indexOf("<signalUnbind/>")));
    };
    await waitFor(() => afterLoss().length === 4, "the refresh", 20000);
    events.stop();
    expect(afterLoss()).toEqual([
      "<signalUnbind/>",
      '<signalBind clientID="im-recovery-N" readIM="yes" presence="yes"/>',
      "<presenceSet><presence>busy</presence><status>Deep work</status></presenceSet>",
      'lookup ["cara"]',
    ]);
    await cara.say("ann", "Back again?");
    await waitFor(() => im.chats.cara?.messages.length === 1, "a message after the loss");
    presence.reset();
  }, 30000);

  it("does not publish an offline own presence after a network loss", async () => {
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    window.dispatchEvent(new CustomEvent("norva-zenro-network-recovered"));
    await waitFor(
      () => sentBy(server(), client.getSessionId(), "signalBind").length === 2,
      "the new binding",
    );
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(sentBy(server(), client.getSessionId(), "presenceSet")).toEqual([]);
  });

  it("logs binding failures and keeps going", async () => {
    const client = await signedIn(server());
    server().switches.opErrorText = { signalUnbind: "Not bound", signalBind: "IM is off" };
    const im = useIMStore();
    await im.initialize();
    expect(im.initialized).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      "[IM] signalBind failed:",
      expect.objectContaining({ message: "IM is off" }),
    );
    expect(sentBy(server(), client.getSessionId(), "signalUnbind")).toEqual(["<signalUnbind/>"]);
  });
});

describe("reset", () => {
  it("removes the handlers and timers and clears everything, as the clean-up at logout", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    imUser(server(), "ann").roster = { cara: { name: "Cara", groups: [], subscription: "both" } };
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    const cara = await peerSession(server(), "cara");
    await cara.state("ann", "composing");
    await cara.say("ann", "One");
    await cara.state("ann", "composing");
    await waitFor(() => im.chats.cara?.composing === true, "typing");
    await im.selectChat("cara");
    await runCleanups();
    expect({
      initialized: im.initialized,
      buddies: im.buddies,
      presenceMap: im.presenceMap,
      chats: im.chats,
      activeChat: im.activeChat,
      requests: im.subscriptionRequests,
      pastChats: im.pastChats,
      notifications: im.chatNotifications,
      unread: im.totalUnread,
    }).toEqual({
      initialized: false,
      buddies: [],
      presenceMap: {},
      chats: {},
      activeChat: null,
      requests: [],
      pastChats: [],
      notifications: [],
      unread: 0,
    });
    server().pushAsync(client.getSessionId(), '<presence from="zoe@x.test"/>');
    await cara.say("ann", "Two");
    window.dispatchEvent(new CustomEvent("norva-zenro-network-recovered"));
    await vi.advanceTimersByTimeAsync(5000);
    expect(im.chats).toEqual({});
    expect(im.buddies).toEqual([]);
    expect(sentBy(server(), client.getSessionId(), "signalBind")).toHaveLength(1);
    expect(bindingOps(client.getSessionId()).filter((op) => op.startsWith("lookup"))).toEqual([]);
  });
});
