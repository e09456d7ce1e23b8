# Sourced by test.sh and run.sh from the source root. ccache settings under
# which a fresh clone of the same sources in another folder (CI builds one next
# to the tree that was just built) hits the cache: paths below the source root
# hash as relative paths, the working folder is not hashed, and the cache holds
# two full builds (the sanitizer build and the optimised one), compressed.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPRESS=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
