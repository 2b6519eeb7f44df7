#!/usr/bin/env bash
# Fetches the four embedded typefaces (SIL Open Font License 1.1) from their npm
# packages and copies them, with their licences, into Resources/fonts. Run by
# hand when the fonts change; the build never calls npm.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/Resources/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
npm pack --silent @expo-google-fonts/montserrat@0.4.2 @expo-google-fonts/jost@0.4.2 >/dev/null
mkdir montserrat jost
tar xzf expo-google-fonts-montserrat-0.4.2.tgz -C montserrat
tar xzf expo-google-fonts-jost-0.4.2.tgz -C jost

mkdir -p "$out"
cp montserrat/package/500Medium/Montserrat_500Medium.ttf "$out/MontserratMedium.ttf"
cp montserrat/package/300Light/Montserrat_300Light.ttf   "$out/MontserratLight.ttf"
cp montserrat/package/700Bold/Montserrat_700Bold.ttf     "$out/MontserratBold.ttf"
cp jost/package/900Black/Jost_900Black.ttf               "$out/JostBlack.ttf"
cp montserrat/package/LICENSE_FONT "$out/OFL-Montserrat.txt"
cp jost/package/LICENSE_FONT       "$out/OFL-Jost.txt"

ls -l "$out"
