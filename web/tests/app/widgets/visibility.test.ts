import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { flushPromises } from "@vue/test-utils";
import { readBuddyProfile } from "../../../src/chat/profiles";
import { initZENROClient } from "../../../src/core/client";
import { clearPrefsCache, readPrefs } from "../../../src/core/prefs";
import { useSettingsStore } from "../../../src/settings/store";
import { useAvatarsStore } from "../../../src/app/widgets/avatars";
import { useAvatarVisibility } from "../../../src/app/widgets/useAvatarVisibility";
import { useEngine } from "../../helpers/engineFiles";
import { useZenroServer } from "../../helpers/zenroServer";

vi.mock("../../../src/chat/profiles", () => ({ readBuddyProfile: vi.fn() }));

const { server } = useZenroServer();
useEngine();

beforeEach(async () => {
  setActivePinia(createPinia());
  vi.mocked(readBuddyProfile).mockImplementation(async (id) =>
    id === "pat" ? { photoBase64: "UEFU", rawXml: "" } : null,
  );
  clearPrefsCache();
  // cara's fixture: the mail list "on", mail "off", contacts "personalized", chat unset.
  await initZENROClient({ baseUrl: server().url }).login("cara", "cara-pass");
  await readPrefs();
});

describe("avatar visibility", () => {
  it("takes the area's mode, else the mail list's, else on", () => {
    const { getMode } = useAvatarVisibility("mail");
    expect(getMode()).toBe("off");
    expect(getMode("contacts")).toBe("personalized");
    // "sometimes" is no mode: the chat falls back to the mail list's "on".
    expect(getMode("chat")).toBe("on");
    expect(useAvatarVisibility().getMode()).toBe("on");
    clearPrefsCache();
    localStorage.clear();
    expect(getMode("header")).toBe("on");
  });

  it("shows for on, hides for off, and for personalized only users with a photo", async () => {
    const { shouldShow } = useAvatarVisibility("contacts");
    expect(shouldShow("pat")).toBe(false);
    expect(shouldShow("lee")).toBe(false);
    await flushPromises();
    expect(useAvatarsStore().photos.get("pat")).toBe("UEFU");
    expect([shouldShow("pat"), shouldShow("lee"), shouldShow(undefined)]).toEqual([
      true,
      false,
      false,
    ]);
    expect(shouldShow("lee", "chat")).toBe(true);
    expect(shouldShow("pat", "mail")).toBe(false);
  });

  it("lets a value in the settings store win over the server's", () => {
    const settings = useSettingsStore();
    const { getMode } = useAvatarVisibility("mail");
    settings.prefs = { NorvaAvatarsMail: "" };
    expect(getMode()).toBe("off");
    settings.prefs.NorvaAvatarsMail = "personalized";
    expect(getMode()).toBe("personalized");
    settings.prefs.NorvaMailListAvatars = "off";
    expect(getMode("chat")).toBe("off");
  });
});
