// The password form follows the session identity: absent when it says the
// password cannot be changed.
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as sessionState from "../../src/core/sessionState";
import PasswordForm from "../../src/settings/security/PasswordForm.vue";

afterEach(() => vi.restoreAllMocks());

describe("the password form", () => {
  it.each([
    [null, true],
    [{ canChangePassword: true }, true],
    [{ canChangePassword: false }, false],
  ])("with the identity %j is shown: %s", (identity, shown) => {
    setActivePinia(createPinia());
    vi.spyOn(sessionState, "getUserIdentity").mockReturnValue(identity);
    const form = mount(PasswordForm);
    expect(form.find("[data-tab=password]").exists()).toBe(shown);
    form.unmount();
  });
});
