import { describe, expect, it } from "vitest";
import { historyFileName, parseHistory } from "../../src/chat/history";
import { useIMStore } from "../../src/chat/store";
import { waitFor } from "../helpers/zenroServer";
import { peerSession, sentBy, signedIn, useImServer } from "./imSession";

const { server } = useImServer();

describe("history lines", () => {
  it.each([
    ["20250301T101500\t<\tHi there", { from: "cara", body: "Hi there", incoming: true }],
    ["20250301T101500Z99\t>\tout\tgoing", { from: "ann", body: "out\tgoing", incoming: false }],
    ['20250301T101500\t<\t"Quoted text"', { from: "cara", body: "Quoted text", incoming: true }],
    ['20250301T101500\t<\t<dan@x.test> "In a group"', { from: "dan@x.test", body: "In a group" }],
    ['20250301T101500\t-\t"', { body: '"', incoming: false }],
  ])("reads %j", (line, expected) => {
    const [message] = parseHistory(line, "cara", "ann");
    expect(message).toMatchObject(expected);
    expect(message.timestamp).toEqual(new Date(2025, 2, 1, 10, 15, 0));
  });

  it("skips short stamps, short lines and empty messages, and numbers by line", () => {
    const text = [
      "2025030T101500\t<\tshort stamp",
      "20250301T101500\t<",
      "20250301T101500\t<\t",
      '20250301T101500\t<\t""',
      "notastamp123456\t<\tno date",
      "20250301T101600\t>\tkept",
    ].join("\n");
    expect(parseHistory(text, "cara", "ann")).toEqual([
      {
        id: "hist-20250301T101600-5",
        from: "ann",
        to: "cara",
        body: "kept",
        timestamp: new Date(2025, 2, 1, 10, 16, 0),
        incoming: false,
        pending: false,
        delivered: true,
        read: true,
        type: "text",
      },
    ]);
  });

  it.each([
    ["cara", "private/IM/cara.log"],
    ["dan@x.test", "private/IM/dan@x.test.log"],
    ["chatgroup-team", "private/IM/chatgroup-team.log"],
    ["uniqtask-42", "private/IM/uniqtask-42.log"],
    ["../ann/secret", null],
    ["..", null],
    ["a/b", null],
    ["a\\b", null],
    ["bell\u0007", null],
    ["", null],
  ])("names the file of %j", (peer, fileName) => {
    expect(historyFileName(peer)).toBe(fileName);
  });
});

const pad = (n: number) => String(n).padStart(2, "0");
/** A stamp on 1 March 2025, `minute` minutes after ten. */
const stamp = (minute: number) =>
  `20250301T${pad(10 + Math.floor(minute / 60))}${pad(minute % 60)}00`;

/** Puts a history file into ann's storage. */
function putLog(name: string, text: string, modified?: string) {
  const files = server().files;
  for (const dir of ["/private", "/private/IM"])
    if (!files.node("ann", dir)) files.put("ann", dir, null);
  files.put("ann", `/private/IM/${name}`, Buffer.from(text));
  if (modified)
    (files.node("ann", `/private/IM/${name}`) as { modified: string }).modified = modified;
}

const reads = (urlID: string) =>
  sentBy(server(), urlID, "fileRead").map((r) => {
    const attr = (name: string) => r.match(new RegExp(`${name}="([^"]*)"`))?.[1];
    return {
      fileName: attr("fileName"),
      position: Number(attr("position")),
      limit: Number(attr("limit")),
    };
  });

describe("chat history", () => {
  it("reads a long log backwards in windows and merges it with live messages once", async () => {
    // About 20 KB of lines of different lengths, some with two-byte letters.
    const lines = Array.from({ length: 280 }, (_, i) => {
      const body = `Line ${i} ` + "ä".repeat(i % 7) + "x".repeat((i * 37) % 90);
      return `${stamp(i)}\t${i % 2 ? "<" : ">"}\t${body}`;
    });
    const log = lines.join("\n") + "\n";
    expect(Buffer.byteLength(log)).toBeGreaterThan(20000);
    putLog("cara.log", log);
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    const cara = await peerSession(server(), "cara");
    // The server logs it too, at the end of the file.
    await cara.say("ann", "Live one");
    await waitFor(() => im.chats.cara?.messages.length === 1, "the live message");

    await im.selectChat("cara");
    while (!im.chats.cara.historyLoaded) await im.loadChatHistory("cara");
    await im.loadChatHistory("cara"); // complete: nothing more is read

    const chat = im.chats.cara;
    expect(chat.messages.map((m) => m.body)).toEqual([
      ...lines.map((l) => l.split("\t")[2]),
      "Live one",
    ]);
    expect(chat.messages[0].id).toBe(`hist-${stamp(0)}-0`);
    expect(chat.logPosition).toBe(0);
    const size = Buffer.byteLength(log) + Buffer.byteLength("\t<\tLive one\n") + 15;
    expect(chat.logFileSize).toBe(size);

    const windows = reads(client.getSessionId());
    expect(windows[0]).toEqual({ fileName: "/private/IM/cara.log", position: 0, limit: 1 });
    const rest = windows.slice(1);
    expect(rest.length).toBeGreaterThanOrEqual(6);
    // Each window ends where the lines of the one after it began.
    const bytes = server().files.node("ann", "/private/IM/cara.log")!.bytes;
    let end = size;
    for (const w of rest) {
      expect(w.limit).toBeLessThanOrEqual(4000);
      expect(w.position + w.limit).toBe(end);
      end = w.position === 0 ? 0 : bytes.indexOf("\n", w.position) + 1;
    }
    expect(rest.at(-1)!.position).toBe(0);
  });

  it("marks a missing log complete, and reads a short one and a group's in one window", async () => {
    putLog("chatgroup-team.log", `${stamp(1)}\t<\t<dan@x.test> Morning all\n${stamp(2)}\t>\tHi\n`);
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    await im.selectChat("cleo");
    expect(im.chats.cleo).toMatchObject({ historyLoaded: true, messages: [] });
    await im.selectChat("chatgroup-team");
    expect(im.chats["chatgroup-team"].historyLoaded).toBe(true);
    expect(im.chats["chatgroup-team"].messages.map((m) => [m.from, m.body])).toEqual([
      ["dan@x.test", "Morning all"],
      ["ann", "Hi"],
    ]);
    await im.selectChat("..\\cara");
    expect(im.chats["..\\cara"].historyLoaded).toBe(true);
    expect(reads(client.getSessionId()).map((r) => r.fileName)).toEqual([
      "/private/IM/cleo.log",
      "/private/IM/chatgroup-team.log",
      "/private/IM/chatgroup-team.log",
    ]);
  });

  it("reads a window once when the chat is selected twice at a time", async () => {
    putLog("cara.log", `${stamp(1)}\t<\tOld\n`);
    const client = await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    await Promise.all([im.selectChat("cara"), im.selectChat("Cara")]);
    expect(im.chats.cara.messages.map((m) => m.body)).toEqual(["Old"]);
    expect(reads(client.getSessionId())).toHaveLength(2);
  });

  it("logs other read failures and tries again later", async () => {
    putLog("cara.log", `${stamp(1)}\t<\tOld\n`);
    await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    server().switches.opErrorText = { fileRead: "Storage busy" };
    await im.selectChat("cara");
    expect(im.chats.cara.historyLoaded).toBe(false);
    expect(console.error).toHaveBeenCalledWith(
      "[IM] reading the chat history failed:",
      expect.objectContaining({ message: "Storage busy" }),
    );
    server().switches.opErrorText = {};
    await im.loadChatHistory("cara");
    expect(im.chats.cara.messages.map((m) => m.body)).toEqual(["Old"]);
  });

  it("lists past chats newest first, without delayed.log", async () => {
    putLog("cara.log", "", "20250301T100000");
    putLog("chatgroup-team.log", "x", "20250302T100000");
    putLog("delayed.log", "", "20250303T100000");
    putLog("notes.txt", "", "20250304T100000");
    putLog("uniqtask-7.log", "", "20250228T100000");
    await signedIn(server());
    const im = useIMStore();
    await im.initialize();
    expect(im.pastChats).toEqual([
      {
        peer: "chatgroup-team",
        fileName: "chatgroup-team.log",
        size: 1,
        timeModified: "20250302T100000",
        isGroup: true,
      },
      {
        peer: "cara",
        fileName: "cara.log",
        size: 0,
        timeModified: "20250301T100000",
        isGroup: false,
      },
      {
        peer: "uniqtask-7",
        fileName: "uniqtask-7.log",
        size: 0,
        timeModified: "20250228T100000",
        isGroup: true,
      },
    ]);
    server().files.reset();
    await im.loadPastChats();
    expect(im.pastChats).toEqual([]);
  });
});
