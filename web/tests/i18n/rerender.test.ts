import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createApp, defineComponent, h, nextTick, onMounted, type App } from "vue";
import {
  currentLocale,
  flattenTranslations,
  i18nPlugin,
  loadTranslations,
  setLocale,
  translationTables,
} from "../../src/app/i18n";

let app: App | null = null;

beforeEach(() => {
  translationTables.clear();
  loadTranslations("en", flattenTranslations({ nav: { mail: "Mail" } }));
  loadTranslations("de", flattenTranslations({ nav: { mail: "E-Mail" } }));
  loadTranslations("ar", flattenTranslations({}));
  setLocale("en");
});

afterEach(() => {
  app?.unmount();
  vi.restoreAllMocks();
});

it("re-renders a view keyed by the locale once per language change", async () => {
  let mounts = 0;
  const Card = defineComponent({
    setup() {
      onMounted(() => mounts++);
    },
    render() {
      return h("p", this.$t("nav.mail"));
    },
  });
  const Root = defineComponent({
    render: () => h(Card, { key: currentLocale.value }),
  });
  const host = document.createElement("div");
  app = createApp(Root).use(i18nPlugin);
  app.mount(host);
  expect([mounts, host.textContent]).toEqual([1, "Mail"]);

  currentLocale.value = "de";
  await nextTick();
  expect([mounts, host.textContent]).toEqual([2, "E-Mail"]);

  // The same language again, or one without a table, changes nothing.
  vi.spyOn(console, "warn").mockImplementation(() => {});
  setLocale("de");
  setLocale("he");
  await nextTick();
  expect(mounts).toBe(2);

  setLocale("ar");
  await nextTick();
  expect([mounts, host.textContent]).toEqual([3, "Mail"]);
});

it("$t texts follow the current language without a render key", async () => {
  const Label = defineComponent({
    render() {
      return h("span", this.$t("nav.mail"));
    },
  });
  const host = document.createElement("div");
  app = createApp(Label).use(i18nPlugin);
  app.mount(host);
  setLocale("de");
  await nextTick();
  expect(host.textContent).toBe("E-Mail");
});
