      * THE LEDGER EXTRACT, ONE RECORD AN ACCOUNT
       01  LEDGER-REC.
           05  ACCT-NO        PIC S9(9) COMP.
           05  ACCT-NAME      PIC X(20).
           05  ACCT-BAL       PIC S9(7)V99 COMP-3.
           05  OPEN-ORDERS    PIC S9(4) COMP.
           05  ACCT-STATE     PIC XX.
