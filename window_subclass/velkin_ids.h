// Names and identifiers of the Velkin server that its code, resources and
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
// The members' error texts.
#define IDS_NO_FOX_DISPATCH 512
#define IDS_HANDLER_CALL_FAILED 513
#define IDS_ALREADY_SUBCLASSED 514
#define IDS_NOT_SUBCLASSED 515
#define IDS_MESSAGE_ALREADY_ADDED 516
#define IDS_MESSAGE_NOT_ADDED 517
#define IDS_EVAL_NOT_FOUND 518
#define IDS_NO_MESSAGE_IN_PROGRESS 519
#define IDS_BAD_PLACEMENT 520
#define IDS_RECEIVES_ALL 521

#endif  // WINDOW_SUBCLASS_VELKIN_IDS_H_
