import { describe, expect, it } from "vitest";
import { defineComponent, nextTick } from "vue";
import { mount } from "@vue/test-utils";
import { initZENROClient } from "../../src/core/client";
import {
  checkSession,
  cleanupSession,
  startHeartbeat,
  stopHeartbeat,
} from "../../src/core/sessionState";
import SessionLostDialog from "../../src/app/preferences/SessionLostDialog.vue";
import { useSession } from "../../src/app/preferences/useSession";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();

function mountSession() {
  let session!: ReturnType<typeof useSession>;
  const wrapper = mount(
    defineComponent({
      setup() {
        session = useSession();
        return () => null;
      },
    }),
  );
  return { wrapper, session };
}

describe("useSession", () => {
  it("follows the session events while mounted and stops after unmount", async () => {
    await initZENROClient({ baseUrl: server().url }).login("ann", "ann-pass");
    cleanupSession();
    const { wrapper, session } = mountSession();
    expect([session.sessionState.value, session.isActive.value]).toEqual(["disconnected", false]);

    startHeartbeat();
    expect([session.sessionState.value, session.isActive.value]).toEqual(["active", true]);
    stopHeartbeat();

    wrapper.unmount();
    cleanupSession();
    expect([session.sessionState.value, session.isActive.value]).toEqual(["active", true]);
  });

  it("answers what checkSession answers and takes the state it leaves", async () => {
    await initZENROClient({ baseUrl: server().url }).login("ann", "ann-pass");
    const { session } = mountSession();
    await expect(session.verifySession()).resolves.toBe(true);
    expect(session.sessionState.value).toBe("active");

    server().switches.opErrorText = { noop: "Server busy" };
    cleanupSession();
    const direct = await checkSession();
    await expect(session.verifySession()).resolves.toBe(direct);
    expect([direct, session.sessionState.value, session.isActive.value]).toEqual([
      false,
      "error",
      false,
    ]);
  });
});

describe("SessionLostDialog", () => {
  it("shows the fixed texts, the reason when given, and emits dismiss", async () => {
    const wrapper = mount(SessionLostDialog, { props: { show: false }, attachTo: document.body });
    expect(document.body.textContent).not.toContain("Session Expired");

    await wrapper.setProps({ show: true });
    const text = document.body.textContent ?? "";
    for (const expected of [
      "Session Expired",
      "Your session has expired. You will be redirected to the login page.",
      "Redirecting to login...",
      "Login Now",
    ])
      expect(text).toContain(expected);

    await wrapper.setProps({ reason: "Signed in elsewhere" });
    expect(document.body.textContent).toContain("Signed in elsewhere");
    expect(document.body.textContent).not.toContain("You will be redirected");

    document.querySelector<HTMLButtonElement>(".session-lost__button")!.click();
    await nextTick();
    expect(wrapper.emitted("dismiss")).toHaveLength(1);
    wrapper.unmount();
  });
});
