// gnome-keyring's Secret Service on the private session bus, with an
// unencrypted, unlocked default collection in a throw-away directory, started
// once per test program.
#pragma once

namespace norva::testing {

// Starts the keyring (once) and points this process's session bus at the
// private session (DBUS_SESSION_BUS_ADDRESS), so libsecret reaches it.
void use_private_keyring();

}  // namespace norva::testing
