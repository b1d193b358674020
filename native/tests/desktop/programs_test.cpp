// Installed programs from desktop-entry files in directories of the test's
// own, the cached list, and the program picker through a stub zenity.
#include "desktop/programs.hpp"

#include "desktop_fixture.hpp"

namespace norva::desktop::testing {
namespace {

// Drives the listing of installed programs and the program picker through named commands, and
// compares the whole answer text. Three directories are configured: the system one, one that is
// never created and must not spoil the listing, and the user one. Tests fill them through entry(),
// which creates the directory on first use. The listing is cached between calls, so a change on
// disk shows only after a refresh.
class Programs : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());  // no portal
    set_application_dirs({system(), temp.path() / "missing", user()});
  }
  fs::path system() const { return temp.path() / "system-apps"; }
  fs::path user() const { return temp.path() / "user-apps"; }
  void entry(const fs::path& dir, const std::string& name, const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(dir / name) << text;
  }
};

TEST_F(Programs, EntriesAreFilteredDeduplicatedAndSortedByLabel) {
  entry(system(), "beta.desktop", "[Desktop Entry]\nName=beta\nExec=beta-app %U\n");
  // Spaces around the group header, keys and values are dropped, and so are the arguments after
  // the program.
  entry(system(), "alpha.desktop", "  [Desktop Entry]  \n Name=Alpha \nExec=/opt/alpha/bin/alpha --new %f\n");
  entry(system(), "hidden.desktop", "[Desktop Entry]\nName=Hidden\nExec=hidden\nNoDisplay=true\n");
  entry(system(), "gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\nHidden=true\n");
  entry(system(), "shown.desktop", "[Desktop Entry]\nName=Shown\nExec=shown\nNoDisplay=false\n");
  // A translated name alone does not count as a name.
  entry(system(), "noname.desktop", "[Desktop Entry]\nName[de]=Ohne\nExec=noname\n");
  entry(system(), "noexec.desktop", "[Desktop Entry]\nName=No exec\n");
  entry(system(), "blank.desktop", "[Desktop Entry]\nName=Blank\nExec=   \n");
  // Keys of a later group must neither rename nor hide the entry.
  entry(system(), "group.desktop",
        "[Desktop Entry]\nName=Group\nExec=group\n[Desktop Action new]\nName=Other\nExec=other\nHidden=true\n");
  entry(system(), "notes.txt", "[Desktop Entry]\nName=Text\nExec=text\n");
  // A lone \xe9 is not valid UTF-8, and the expected list leaves this file out.
  entry(system(), "latin1.desktop", "[Desktop Entry]\nName=Caf\xe9\nExec=cafe\n");
  // Without `%U`, beta.desktop starts the same program, so only one of the two is listed.
  entry(user(), "beta-copy.desktop", "[Desktop Entry]\nName=Beta again\nExec=beta-app\n");
  fs::create_directories(system() / "sub.desktop");

  // Sorted without regard to case: by bytes, "beta" would come after "Shown".
  const std::string expected =
      R"(ok: [{"id":"/opt/alpha/bin/alpha","label":"Alpha","path":"/opt/alpha/bin/alpha","source":"linux-desktop-file"},)"
      R"({"id":"beta-app","label":"beta","path":"beta-app","source":"linux-desktop-file"},)"
      R"({"id":"group","label":"Group","path":"group","source":"linux-desktop-file"},)"
      R"({"id":"shown","label":"Shown","path":"shown","source":"linux-desktop-file"}])";
  EXPECT_EQ(call("list_installed_programs", R"({"refresh":true})"), expected);
  // Cached: the files are not read again until a refresh.
  fs::remove_all(system());
  EXPECT_EQ(call("list_installed_programs", "{}"), expected);
  // A null refresh counts as none, so the cache still answers.
  EXPECT_EQ(call("list_installed_programs", R"({"refresh":null})"), expected);
  // With the system entry gone, the duplicate it had displaced appears.
  EXPECT_EQ(call("list_installed_programs", R"({"refresh":true})"),
            R"(ok: [{"id":"beta-app","label":"Beta again","path":"beta-app","source":"linux-desktop-file"}])");
}

TEST_F(Programs, ThePickerAnswersTheChosenPathOrNothing) {
  stub("zenity", "echo \"$@\" > '" + (bin() / "zenity.args").string() + "'\necho /usr/bin/editor");
  EXPECT_EQ(call("browse_for_program", "{}"), "ok: \"/usr/bin/editor\"");
  EXPECT_EQ(read_file(bin() / "zenity.args"), "--file-selection --title=Choose program --file-filter=All files | *\n");
  stub("zenity", "exit 1");  // cancelled
  EXPECT_EQ(call("browse_for_program", "{}"), "ok: \"\"");
}

}  // namespace
}  // namespace norva::desktop::testing
