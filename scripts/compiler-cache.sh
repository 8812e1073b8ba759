# Sourced by the build scripts from the top of the tree. When ccache is
# there, every compile goes through it, with paths under the tree hashed
# relative to it: a fresh clone in another folder reuses what an earlier
# build of the same sources compiled. Only the first configure of a build
# folder takes the launcher from the environment.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
fi
