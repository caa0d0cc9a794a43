// The twelve exports over the one module-level controller.
#include "transceiver_control/vantor.h"

#include "transceiver_control/rig_control.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Never destroyed by static destructors: unloading is handled below, where
// the platform allows it.
vantor::CRigControl& Rig() {
  static vantor::CRigControl* rig = new vantor::CRigControl(vantor::NewPlatformSerialPort());
  return *rig;
}

}  // namespace

extern "C" {

int VANTOR_API ClosePort(void) { return Rig().ClosePort(); }
int VANTOR_API IsOpened(void) { return Rig().IsOpened(); }
int VANTOR_API PushToTalk(int on) { return Rig().PushToTalk(on); }
int VANTOR_API RetValData(char* freq_a, char* offset_a, char* mode_a, char* freq_b,
                          char* offset_b, char* mode_b, int* active_vfo) {
  return Rig().RetValData(freq_a, offset_a, mode_a, freq_b, offset_b, mode_b, active_vfo);
}
int VANTOR_API RigControlInitialize(int port_number, int baud_rate, const char* parity,
                                    int data_bits, int stop_bits, int rts_flag,
                                    int dtr_flag, const char* model, int model_option,
                                    const char* civ_address, int ptt_line,
                                    int* failed_stage) {
  return Rig().RigControlInitialize(port_number, baud_rate, parity, data_bits, stop_bits,
                                    rts_flag, dtr_flag, model, model_option, civ_address,
                                    ptt_line, failed_stage);
}
int VANTOR_API RigID(void) { return Rig().RigID(); }
int VANTOR_API SelectVFO(int vfo) { return Rig().SelectVFO(vfo); }
int VANTOR_API SendSpecial(const char* text) { return Rig().SendSpecial(text); }
int VANTOR_API SetFreqFormat(int format) { return Rig().SetFreqFormat(format); }
int VANTOR_API SetFrequency(const char* text, int vfo) { return Rig().SetFrequency(text, vfo); }
int VANTOR_API SetMode(int index, int receiver) { return Rig().SetMode(index, receiver); }
int VANTOR_API SplitOperation(int on, const char* freq_a, const char* freq_b) {
  return Rig().SplitOperation(on, freq_a, freq_b);
}

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // On FreeLibrary stop the worker; joining it is impossible under the loader
  // lock, so Unload waits for its loop to end instead. At process exit the
  // worker is already gone and the system releases the port.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Rig().Unload(false);
  return TRUE;
}
#else
__attribute__((destructor)) static void UnloadVantor() { Rig().Unload(true); }
#endif

}  // extern "C"
