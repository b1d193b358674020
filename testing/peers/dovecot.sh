#!/usr/bin/env bash
# Runs a private Dovecot in the foreground for tests: IMAP over implicit TLS
# only, on 127.0.0.1:PORT, with its state, logs and mail homes under DIR.
#   dovecot.sh DIR PORT
# DIR must hold server.pem and server.key (see make-certs.sh). Users live in
# DIR/users, one "name:{PLAIN}password" line each; Dovecot rereads the file
# when it changes, so tests may add users while it runs. A line may carry
# userdb fields after six colons, such as
# "userdb_namespace/inbox/separator=." for an account whose hierarchy
# delimiter is "." instead of "/". Mail is owned by
# nobody, so the server also works when the tests run as root.
set -euo pipefail
dir=$(cd "${1:?usage: dovecot.sh DIR PORT}" && pwd)
port=${2:?usage: dovecot.sh DIR PORT}

chmod 755 "$dir"
mkdir -p "$dir/run" "$dir/state" "$dir/home"
touch "$dir/users"
chmod 644 "$dir/users"
chown nobody:nogroup "$dir/home" 2>/dev/null || true

cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = yes
auth_mechanisms = plain login
first_valid_uid = 1
default_internal_user = nobody
default_internal_group = nogroup
default_login_user = nobody
mail_location = maildir:~/Maildir
mail_max_userip_connections = 200
imap_idle_notify_interval = 1 secs
mail_plugins = \$mail_plugins quota

service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $port
    ssl = yes
  }
  process_min_avail = 1
}
service imap {
  process_limit = 512
}
service anvil {
  chroot =
}

passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/home/%u
}

namespace inbox {
  inbox = yes
  separator = /
  mailbox Drafts {
    special_use = \\Drafts
    auto = create
  }
  mailbox Sent {
    special_use = \\Sent
    auto = create
  }
  mailbox Trash {
    special_use = \\Trash
    auto = create
  }
  mailbox Junk {
    special_use = \\Junk
    auto = create
  }
  mailbox Archive {
    special_use = \\Archive
    auto = create
  }
}

protocol imap {
  mail_plugins = \$mail_plugins imap_quota
}
plugin {
  quota = maildir:User quota
  quota_rule = *:storage=1M
}
CONF

exec /usr/sbin/dovecot -F -c "$dir/dovecot.conf"
