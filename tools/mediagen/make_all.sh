#!/usr/bin/env bash
# Remakes every generated file of the default data set, from the top of the
# tree, once tools/smwrite is built:
#   tools/mediagen/make_all.sh [path of smwrite]   (default: build/bin/smwrite)
# Needs python3, ImageMagick with the Liberation fonts, and sox. The output
# is the same on every run, so only real changes show up in git.
set -euo pipefail
smwrite="${1:-build/bin/smwrite}"
here="$(dirname "${BASH_SOURCE[0]}")"
python3 "$here/make_layout.py" media
python3 "$here/make_images.py" media
python3 "$here/make_textures.py" media
"$here/make_sounds.sh" media
python3 "$here/make_scenes.py" "$smwrite" media
