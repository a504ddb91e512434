# vux_write_if_changed(PATH TEXT): writes TEXT to PATH unless PATH holds it
# already, so that a generated file a build embeds is touched, and what
# includes it recompiled, only when its text changes.
function(vux_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
