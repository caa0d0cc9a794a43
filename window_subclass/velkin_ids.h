// Names and identifiers of the Velkin server that its registration and its
// clients share. The class, interface and type-library GUIDs live in
// velkin.idl (and the velkin.h / velkin_i.c that widl makes from it).
#ifndef WINDOW_SUBCLASS_VELKIN_IDS_H_
#define WINDOW_SUBCLASS_VELKIN_IDS_H_

#define VELKIN_APPID "{CCA3E0B9-B3E5-42D3-8996-F36ED529305F}"
#define VELKIN_PROGID "Velkin.WndSubclass"
#define VELKIN_PROGID_VERSIONED "Velkin.WndSubclass.1"
#define VELKIN_CLASS_NAME "WndSubclass Class"

// Resources of Velkin.dll.
#define IDR_VELKIN_MODULE 101
#define IDR_WNDSUBCLASS 102
#define IDS_PROJNAME 100

#endif  // WINDOW_SUBCLASS_VELKIN_IDS_H_
