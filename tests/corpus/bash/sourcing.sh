source 'lib/util.sh'
source "lib/util.sh"
. lib/util.sh
source
source ""
source ''
. $DIR/lib.sh
. "$DIR/lib.sh"
