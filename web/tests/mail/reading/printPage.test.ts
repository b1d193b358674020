// The message's print page, printing it in a window and converting it to a
// PDF through the conversion service the server reaches on the page's behalf.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mount } from "@vue/test-utils";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import LabelPicker from "../../../src/mail/reading/LabelPicker.vue";
import {
  buildPrintHtml,
  exportEmailAsPdf,
  formatPrintSize,
  pdfFileName,
  printEmail,
} from "../../../src/mail/reading/printPage";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";
import { useEngine } from "../../helpers/engineFiles";

loadAllTranslations();
const { server } = useZenroServer();
useEngine();

const MESSAGE = {
  from: "Ann <ann@example.test>",
  to: "Bob <bob@example.test>",
  cc: "Cora & co <cora@example.test>",
  date: new Date(2026, 0, 17, 9, 5),
  subject: "Plans <Q1>",
  attachments: [
    { filename: "a.txt", size: 512 },
    { filename: "b.pdf", size: 2048 + 512 },
    { filename: "c.zip", size: 3 * 1048576 + 104858 },
  ],
};

describe("the print page", () => {
  it("has the header rows, the body and the attachment sizes", () => {
    const doc = new DOMParser().parseFromString(
      buildPrintHtml(MESSAGE, "<p>Hello <b>team</b></p>"),
      "text/html",
    );
    expect(doc.title).toBe("Plans <Q1>");
    expect(doc.querySelector('meta[charset="utf-8"]')).not.toBeNull();
    const rows = [...doc.querySelectorAll(".header tr")].map((r) =>
      [...r.querySelectorAll("td")].map((c) => c.innerHTML),
    );
    const date = MESSAGE.date.toLocaleString(undefined, {
      weekday: "long",
      day: "numeric",
      month: "long",
      year: "numeric",
      hour: "2-digit",
      minute: "2-digit",
    });
    expect(rows).toEqual([
      ["From:", "Ann &lt;ann@example.test&gt;"],
      ["To:", "Bob &lt;bob@example.test&gt;"],
      ["Cc:", "Cora &amp; co &lt;cora@example.test&gt;"],
      ["Date:", date],
      ["Subject:", "<b>Plans &lt;Q1&gt;</b>"],
    ]);
    expect(doc.querySelector(".body")!.innerHTML).toBe("<p>Hello <b>team</b></p>");
    expect(doc.querySelector(".attachments > div")!.textContent).toBe("3 attachments");
    expect([...doc.querySelectorAll(".attachments td")].map((c) => c.textContent)).toEqual([
      "a.txt",
      "512 B",
      "b.pdf",
      "2.5 KB",
      "c.zip",
      "3.1 MB",
    ]);
    expect(doc.querySelector("button.print-button")!.getAttribute("onclick")).toBe(
      "window.print()",
    );
    const style = doc.querySelector("style")!.textContent;
    for (const rule of ["font-size: 13px", "width: 70px", "margin: 15mm", "max-width: 100%"])
      expect(style).toContain(rule);
  });

  it("titles a message without subject, leaves Cc out, and says one attachment", () => {
    const doc = new DOMParser().parseFromString(
      buildPrintHtml({ from: "a@b", to: "c@d", attachments: [{ filename: "x", size: 1 }] }, ""),
      "text/html",
    );
    expect(doc.title).toBe("(No Subject)");
    expect(doc.body.innerHTML).not.toContain("Cc:");
    expect(doc.querySelector(".attachments > div")!.textContent).toBe("1 attachment");
  });

  it("prints a body without its scripts, handlers and script links", () => {
    const html = buildPrintHtml(
      MESSAGE,
      '<p onclick="steal()">x</p><script>steal()</script><a href="javascript:steal()">y</a><form><input></form><iframe src="https://x"></iframe>',
    );
    const body = html.slice(html.indexOf('<div class="body">'));
    expect(body).not.toMatch(/steal|<script|<form|<iframe/);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
  ])("gives %i bytes as %s", (bytes, text) => expect(formatPrintSize(bytes)).toBe(text));
});

describe("printing in a window", () => {
  afterEach(() => vi.restoreAllMocks());

  it("writes the page into the new window", () => {
    const written: string[] = [];
    const target = {
      document: { open: vi.fn(), write: (t: string) => written.push(t), close: vi.fn() },
    };
    vi.spyOn(window, "open").mockReturnValue(target as unknown as Window);
    expect(printEmail(MESSAGE, "<p>body</p>")).toBe(true);
    expect(written.join("")).toContain("<p>body</p>");
  });

  it("tells the user when the window was blocked", () => {
    vi.spyOn(window, "open").mockReturnValue(null);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    expect(printEmail(MESSAGE, "")).toBe(false);
    expect(alert).toHaveBeenCalledWith(
      "Print window was blocked. Please allow popups for this site.",
    );
  });
});

describe("the PDF's file name", () => {
  it.each([
    [undefined, "email.pdf"],
    ["", "email.pdf"],
    ["Re: a/b", "Re_ a_b.pdf"],
    ["Ünïcode_ok-1", "_n_code_ok-1.pdf"],
  ])("%s gives %s", (subject, name) => expect(pdfFileName(subject)).toBe(name));
});

describe("exporting as PDF", () => {
  const PDF = Buffer.from("%PDF-1.4 tiny").toString("base64");
  let converter: Server;
  let base = "";
  let answer: { status: number; body: string } = { status: 200, body: "" };
  const seen: Array<{ type: string; body: string; path: string }> = [];

  beforeAll(async () => {
    converter = createServer((req, res) => {
      let body = "";
      req.on("data", (c: Buffer) => (body += c.toString()));
      req.on("end", () => {
        seen.push({ type: String(req.headers["content-type"]), body, path: req.url ?? "" });
        res.writeHead(answer.status, { "Content-Type": "application/json" });
        res.end(answer.body);
      });
    });
    await new Promise<void>((resolve) => converter.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(converter.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => converter.close(() => resolve())));

  it("posts the print page as JSON and downloads the PDF under the subject's name", async () => {
    await signInMail(server());
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:pdf");
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push(this.download);
    });
    answer = { status: 200, body: JSON.stringify({ pdf: PDF }) };
    seen.length = 0;
    await exportEmailAsPdf({ ...MESSAGE, subject: "Q1: a/b" }, "<p>x</p>", `${base}//`);
    expect(seen[0].path).toBe("/convert-to-pdf");
    expect(seen[0].type).toBe("application/json");
    expect((JSON.parse(seen[0].body) as { html: string }).html).toBe(
      buildPrintHtml({ ...MESSAGE, subject: "Q1: a/b" }, "<p>x</p>"),
    );
    expect(clicked).toEqual(["Q1_ a_b.pdf"]);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(60_000);
    expect(revoke).toHaveBeenCalledWith("blob:pdf");
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    [{ status: 500, body: "boom" }, /^PDF conversion failed: 500 /],
    [
      { status: 200, body: JSON.stringify({ error: "no fonts" }) },
      "No PDF data in response: no fonts",
    ],
    [{ status: 200, body: "{}" }, "No PDF data in response: unknown error"],
  ])("refuses %j", async (reply, text) => {
    await signInMail(server());
    answer = reply;
    await expect(exportEmailAsPdf(MESSAGE, "", base)).rejects.toThrow(text);
  });
});

describe("the label picker", () => {
  const custom = [
    { flag: "$Label2", title: "Clients", color: "#0D9488", editable: true },
    { flag: "$CustomLabel1", title: "Travel", color: "#DB2777", editable: true },
  ];
  const on = [{ id: "$Label1", name: "Important", flag: "$Label1", color: "#DC2626", bgColor: "" }];

  async function opened(allowCreate = true) {
    const picker = mount(LabelPicker, {
      props: { currentLabels: on, customLabels: custom, allowCreate },
      attachTo: document.body,
    });
    await picker.find(".label-picker-button").trigger("click");
    return picker;
  }

  it("lists built-ins first with a custom one in its place, and ticks the message's labels", async () => {
    const picker = await opened();
    const rows = picker.findAll(".label-choice").map((r) => r.text());
    expect(rows).toEqual(["Important✓", "Clients", "Personal", "To Do", "Later", "Travel"]);
    await picker.findAll(".label-choice")[0].trigger("click");
    await picker.findAll(".label-choice")[5].trigger("click");
    expect(picker.emitted("removeLabel")![0][0]).toMatchObject({ flag: "$Label1" });
    expect(picker.emitted("addLabel")![0][0]).toMatchObject({ flag: "$CustomLabel1" });
    picker.unmount();
  });

  it("creates a label with the trimmed name and the first colour, not for an empty name", async () => {
    const picker = await opened();
    await picker.find(".label-create-open").trigger("click");
    const name = picker.find(".label-create-name");
    await name.setValue("   ");
    await name.trigger("keydown", { key: "Enter" });
    expect(picker.emitted("createLabel")).toBeUndefined();
    await name.setValue("  Trips  ");
    await name.trigger("keydown", { key: "Enter" });
    expect(picker.emitted("createLabel")).toEqual([["Trips", "#DC2626"]]);
    await picker.find(".label-create-open").trigger("click");
    await picker.findAll(".swatch")[5].trigger("click");
    await picker.find(".label-create-name").setValue("Blue one");
    await picker.find(".label-create-submit").trigger("click");
    expect(picker.emitted("createLabel")![1]).toEqual(["Blue one", "#2563EB"]);
    picker.unmount();
  });

  it("offers no create form without allowCreate, and closes on a click outside", async () => {
    const picker = await opened(false);
    expect(picker.find(".label-create-open").exists()).toBe(false);
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await picker.vm.$nextTick();
    expect(picker.find(".label-picker-list").exists()).toBe(false);
    picker.unmount();
  });
});
