# Include directories that follow the layers. Each product library gets a directory of
# its own in the build tree holding only links named after what it offers ("channel",
# "common", "constants"...), and exports that directory alone, so "channel/hchan.h"
# resolves only in targets that link the channel library (directly or through a PUBLIC
# link). Sources keep their include spellings.
#
# quill_expose(<target> <scope> <name> <directory>): "<name>/..." includes resolve to
# <directory> for <target> and, with PUBLIC or INTERFACE, for whoever links it.
function(quill_expose target scope name directory)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${directory} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
