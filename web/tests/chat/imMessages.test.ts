import { describe, expect, it, vi } from "vitest";
import { useIMStore } from "../../src/chat/store";
import { waitFor } from "../helpers/zenroServer";
import { peerSession, sentBy, signedIn, useImServer } from "./imSession";

const { server } = useImServer();

async function annWithStore() {
  const client = await signedIn(server());
  const im = useIMStore();
  await im.initialize();
  return { client, im };
}

describe("incoming messages", () => {
  it("reach the store once, count as unread and notify; a repeat within a minute is dropped", async () => {
    const { im } = await annWithStore();
    const cara = await peerSession(server(), "cara");
    await cara.say("ann", "Lunch at one?");
    await waitFor(() => im.chats.cara?.messages.length === 1, "the first message");
    await cara.say("ann", "Lunch at one?");
    await cara.say("ann", "Tabs\tand &amp; stay");
    await waitFor(() => im.chats.cara.messages.length === 2, "the second message");
    const chat = im.chats.cara;
    expect(chat.messages.map((m) => m.body)).toEqual(["Lunch at one?", "Tabs\tand & stay"]);
    expect(chat.messages[0]).toMatchObject({
      id: expect.stringMatching(/^msg-\d+-\d+$/),
      from: "cara",
      to: "ann",
      incoming: true,
      delivered: true,
      pending: false,
      read: false,
      type: "text",
    });
    expect([chat.unread, im.totalUnread, chat.lastMessage]).toEqual([2, 2, "Tabs\tand & stay"]);
    expect(im.chatNotifications.map((n) => [n.peer, n.name, n.body])).toEqual([
      ["cara", "cara", "Lunch at one?"],
      ["cara", "cara", "Tabs\tand & stay"],
    ]);
  });

  it("leave the active chat's count alone and do not notify for a muted chat", async () => {
    const { im } = await annWithStore();
    const cara = await peerSession(server(), "cara");
    const cleo = await peerSession(server(), "cleo");
    await im.selectChat("cara");
    im.toggleMute("cleo");
    await cara.say("ann", "You there?");
    await cleo.say("ann", "Muted news");
    await waitFor(() => im.chats.cara?.messages.length === 1, "cara's message");
    await waitFor(() => im.chats.cleo?.messages.length === 1, "cleo's message");
    expect([im.chats.cara.unread, im.chats.cleo.unread, im.totalUnread]).toEqual([0, 1, 1]);
    expect(im.chatNotifications).toEqual([]);
    im.toggleMute("cleo");
    await cleo.say("ann", "Loud news");
    await waitFor(() => im.chatNotifications.length === 1, "the notification");
    im.dismissChatNotification(0);
    expect(im.chatNotifications).toEqual([]);
  });

  it("show a typing sign until paused, a message, or ten silent seconds", async () => {
    const { client, im } = await annWithStore();
    const cara = await peerSession(server(), "cara");
    const typing = () => im.chats.cara?.composing === true;

    await cara.state("ann", "composing");
    await waitFor(typing, "the typing sign");
    await cara.state("ann", "paused");
    await waitFor(() => !typing(), "the end of typing");

    await cara.state("ann", "composing");
    await waitFor(typing, "the typing sign again");
    await cara.say("ann", "Done typing");
    await waitFor(() => im.chats.cara.messages.length === 1 && !typing(), "the message");

    // The sign's own clock, with the element handed over as the poll would.
    vi.useFakeTimers();
    client.dispatchAsync({
      _tagName: "readIM",
      from: "cara",
      _children: [{ _tagName: "composing" }],
    });
    expect(typing()).toBe(true);
    vi.advanceTimersByTime(9999);
    expect(typing()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(typing()).toBe(false);
    expect(im.chats.cara.messages).toHaveLength(1);
  });
});

describe("sendMessage", () => {
  it("appends the message as pending, then delivered, and reaches the peer", async () => {
    const { client, im } = await annWithStore();
    const cara = await peerSession(server(), "cara");
    const sending = im.sendMessage("cara", "Fish & <chips>");
    expect(im.chats.cara.messages[0]).toMatchObject({ pending: true, delivered: false });
    const message = await sending;
    expect(message).toMatchObject({
      from: "ann",
      to: "cara",
      body: "Fish & <chips>",
      incoming: false,
      pending: false,
      delivered: true,
    });
    expect(sentBy(server(), client.getSessionId(), "sendIM")).toEqual([
      '<sendIM peer="cara" type="chat"><body>Fish &amp; &lt;chips&gt;</body></sendIM>',
    ]);
    expect(cara.received().at(-1)).toBe(
      '<readIM from="ann" type="chat"><body>Fish &amp; &lt;chips&gt;</body></readIM>',
    );
  });

  it("leaves a refused message undelivered and hands the error to the caller", async () => {
    const { im } = await annWithStore();
    server().switches.opErrorText = { sendIM: "Peer is not reachable" };
    await expect(im.sendMessage("cara", "Hello?")).rejects.toThrow("Peer is not reachable");
    expect(im.chats.cara.messages[0]).toMatchObject({ pending: false, delivered: false });
  });

  it("sends the typing states as chat-state elements, ignoring failures", async () => {
    const { client, im } = await annWithStore();
    await im.sendComposing("cara");
    await im.sendPaused("cara");
    server().switches.opErrorText = { sendIM: "Peer is not reachable" };
    await expect(im.sendComposing("cara")).resolves.toBeUndefined();
    expect(sentBy(server(), client.getSessionId(), "sendIM")).toEqual([
      '<sendIM peer="cara"><composing xmlns="http://jabber.org/protocol/chatstates"/></sendIM>',
      '<sendIM peer="cara"><paused xmlns="http://jabber.org/protocol/chatstates"/></sendIM>',
      '<sendIM peer="cara"><composing xmlns="http://jabber.org/protocol/chatstates"/></sendIM>',
    ]);
  });
});
