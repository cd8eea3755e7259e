# Sourced by the build scripts. Lets clones in other folders share the compiler
# cache: paths below the clone's top folder are hashed relative to it, and the
# build folder's own path is left out of the hash.
CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CCACHE_BASEDIR
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
