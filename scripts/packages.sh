# Debian packages, by purpose. Sourced by setup.sh.
BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libsoup-3.0-dev libsecret-1-dev libsodium-dev nlohmann-json3-dev libbrotli-dev libgtest-dev
  nodejs npm
  dpkg-dev file openssl
)
RUN_PACKAGES=(libayatana-appindicator3-1)
TEST_PACKAGES=(
  xvfb xauth dbus gnome-keyring dunst webkit2gtk-driver chromium imagemagick xdotool
  python3-dbus python3-gi xdg-utils mmdebstrap
  clang clang-format clang-tidy libclang-rt-14-dev
)
