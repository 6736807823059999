# The layer's base classes know nothing of the classes built on them: no file of the base
# (windows, controls, templates, their shared internals) includes the sheet's, the page's or the
# dialog's header. Run as: cmake -DUI_DIR=<ui/> -P layering.cmake
set(base_files core_p.h window.h window.cpp controls.h controls.cpp builder.cpp dialogtemplate.h
               dialogunits.h dialogunits.cpp resources.h resources.cpp messagebox.h messagebox.cpp
               dataexchange.h dataexchange.cpp)
set(upper_headers propertysheet.h propertypage.h dialog.h)
set(found "")
foreach(file IN LISTS base_files)
  file(STRINGS "${UI_DIR}/${file}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    foreach(header IN LISTS upper_headers)
      if(line MATCHES "\"${header}\"")
        string(APPEND found "  ${file}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "ui/ base files include the classes built on them:\n${found}")
endif()
