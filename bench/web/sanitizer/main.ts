// Sanitising large received messages on the page's main thread: the reader
// waits for it before anything shows.
import { sanitizeEmail } from "../../../web/src/mail/reading/sanitizeEmail";
import { timeRounds } from "../pageTiming";

// A typical newsletter: nested layout tables, styled cells, images and links.
function newsletter(bytes: number): string {
  const block =
    '<table width="600" cellpadding="0" style="border-collapse:collapse;font-family:&quot;Helvetica&quot;,Arial">' +
    '<tr><td style="padding:12px;background: white;color:#333;font-size:14px">' +
    '<img src="https://cdn.example.test/banner.png" width="576" alt="banner">' +
    '<p style="margin:0 0 8px;line-height:20px">This week in the garden: pruning, planting and ' +
    '<a href="https://example.test/read?id=1&amp;utm=mail" style="color: navy">the full story</a>.</p>' +
    '<font color="red" face="Arial">Offer ends Friday</font></td></tr></table>';
  return block.repeat(Math.ceil(bytes / block.length));
}

// 20,000 styled elements in 5 MB.
function styledMessage(): string {
  const element = (i: number) =>
    `<span style="color: red; mso-highlight: yellow; font-size: ${10 + (i % 8)}px; position: absolute">` +
    "x".repeat(200) +
    "</span>";
  return Array.from({ length: 20000 }, (_, i) => element(i)).join("");
}

console.log = () => {};
const letter = newsletter(1 << 20);
const styled = styledMessage();
window.__benchResult = {
  "sanitise a 1 MB newsletter": timeRounds(() =>
    sanitizeEmail(letter, { blockRemoteImages: true }),
  ),
  "sanitise 5 MB with 20,000 styled elements": timeRounds(() => sanitizeEmail(styled)),
};
