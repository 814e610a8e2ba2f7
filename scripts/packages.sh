# Debian packages, by purpose. Sourced by setup.sh.
BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libsecret-1-dev libsodium-dev nlohmann-json3-dev libbrotli-dev libgtest-dev
  nodejs npm
)
RUN_PACKAGES=(libayatana-appindicator3-1)
TEST_PACKAGES=(
  xvfb xauth dbus gnome-keyring dunst webkit2gtk-driver chromium imagemagick xdotool
  clang clang-format clang-tidy libclang-rt-14-dev
)
