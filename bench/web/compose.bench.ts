// Opening a reply and a forward of a large HTML message: a 2 MB body with 50
// inline images, timed until the registry entry exists (when the composer
// can open). The cid references are resolved once per image over the whole body.
import { bench, describe } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { initZENROClient } from "../../web/src/core/client";
import type { SourceMessage } from "../../web/src/mail/compose/replyForward";
import { useComposeStore } from "../../web/src/mail/compose/store";

console.log = () => {};

const IMAGES = 50;
const client = initZENROClient({ baseUrl: "http://mail.test" });
client.session = {
  urlID: "S1",
  userName: "ann",
  x2authRequired: false,
  changePasswordRequired: false,
};

const images = Array.from(
  { length: IMAGES },
  (_, i) => `<p><img src="cid:image${i}@mail.test"></p>`,
);
const paragraph = "<p>" + "Quarterly figures and the plans for the next term. ".repeat(20) + "</p>";
let html = "";
for (let i = 0; html.length < 2 * 1024 * 1024; i++)
  html += paragraph + (i < IMAGES ? images[i] : "");

const email: SourceMessage = {
  uid: "77",
  folder: "INBOX",
  from: "Bob <bob@example.com>",
  to: "ann@example.com",
  subject: "Figures",
  date: new Date("2026-03-04T05:06:07Z"),
  htmlBody: html,
  textBody: "",
  attachments: Array.from({ length: IMAGES }, (_, i) => ({
    partId: String(i + 2),
    filename: `image${i}.png`,
    type: "image/png",
    size: 20_000,
    contentID: `<image${i}@mail.test>`,
    disposition: "inline" as const,
  })),
};

setActivePinia(createPinia());
const store = useComposeStore();

describe(`reply and forward of a ${(html.length / 1e6).toFixed(1)} MB HTML message with ${IMAGES} inline images`, () => {
  bench("reply", () => {
    store.replyTo(email);
    store.$reset();
  });
  bench("forward", () => {
    store.forwardEmail(email);
    store.$reset();
  });
});
